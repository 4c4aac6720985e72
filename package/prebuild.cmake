# CPack's step between the install into its staging folder and the zip:
# signs the programs when a certificate is given, then sets every time in
# the staging folder to SOURCE_DATE_EPOCH (the commit's time), so that the
# zip's bytes depend on the files alone.
#   QK_SIGN_PKCS12          PKCS#12 file with the key and certificate
#   QK_SIGN_PASSWORD        its password
#   QK_SIGN_TIMESTAMP_URL   RFC 3161 time-stamp server (optional)
set(_top "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${_top}")
  message(FATAL_ERROR "qkRN package: no staging folder")
endif()

if(DEFINED ENV{QK_SIGN_PKCS12} AND NOT "$ENV{QK_SIGN_PKCS12}" STREQUAL "")
  find_program(_osslsigncode osslsigncode REQUIRED)
  file(GLOB_RECURSE _signed RELATIVE "${_top}" "${_top}/*.dll" "${_top}/*.exe")
  list(FILTER _signed EXCLUDE REGEX "stand-in")
  list(SORT _signed)
  set(_ts)
  if(DEFINED ENV{QK_SIGN_TIMESTAMP_URL} AND NOT "$ENV{QK_SIGN_TIMESTAMP_URL}" STREQUAL "")
    set(_ts -ts "$ENV{QK_SIGN_TIMESTAMP_URL}")
  endif()
  if(NOT EXISTS "$ENV{QK_SIGN_PKCS12}")
    message(FATAL_ERROR "qkRN package: QK_SIGN_PKCS12 names no file: $ENV{QK_SIGN_PKCS12}")
  endif()
  # The password goes through a file readable by this user alone (beside
  # the staging folder, never into the zip), not on a command line.
  get_filename_component(_pass_file "${_top}/../sign-password" ABSOLUTE)
  file(WRITE "${_pass_file}" "")
  file(CHMOD "${_pass_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(WRITE "${_pass_file}" "$ENV{QK_SIGN_PASSWORD}")
  set(_failed)
  foreach(f IN LISTS _signed)
    execute_process(COMMAND ${_osslsigncode} sign -pkcs12 "$ENV{QK_SIGN_PKCS12}" -readpass "${_pass_file}"
                            -h sha256 -n qkRN ${_ts} -in "${_top}/${f}" -out "${_top}/${f}.signed"
                    RESULT_VARIABLE _rc OUTPUT_QUIET)
    if(NOT _rc EQUAL 0)
      set(_failed "${f}")
      break()
    endif()
    file(RENAME "${_top}/${f}.signed" "${_top}/${f}")
  endforeach()
  file(REMOVE "${_pass_file}")
  if(_failed)
    file(REMOVE "${_top}/${_failed}.signed")
    message(FATAL_ERROR "qkRN package: could not sign ${_failed}")
  endif()
  string(REPLACE ";" ", " _list "${_signed}")
  message(STATUS "qkRN package: signed ${_list}")
else()
  message(STATUS "qkRN package: not signed (no certificate: QK_SIGN_PKCS12 is not set)")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(_epoch 0)
endif()
if(NOT _epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "qkRN package: SOURCE_DATE_EPOCH is not a number")
endif()
execute_process(COMMAND find "${_top}" -exec touch -h -d "@${_epoch}" {} +
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "qkRN package: could not set the file times")
endif()
