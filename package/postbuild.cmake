# CPack's step after its zip is made, before it is copied out and its
# checksum written: writes the zip again from the staging folder with its
# files in one fixed order (sorted by name, byte order), so that its bytes
# do not depend on the order in which a file system lists a folder. The
# pre-build script has set every file time to SOURCE_DATE_EPOCH.
set(_zip "${CPACK_PACKAGE_FILES}")
list(LENGTH _zip _count)
if(NOT _count EQUAL 1 OR NOT _zip MATCHES "\\.zip$")
  message(FATAL_ERROR "qkRN package: expected one zip, got '${_zip}'")
endif()
get_filename_component(_top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(_base "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE _files RELATIVE "${_base}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT _files)
string(REPLACE ";" "\n" _list "${_files}")
file(WRITE "${_base}/${_top}.files" "${_list}\n")
# Info-ZIP without extra fields (-X: no owner ids, no times beyond the DOS
# time stamp), that time taken in UTC, deflate at its best.
find_program(_zip_program zip REQUIRED)
file(REMOVE "${_zip}")
set(ENV{TZ} UTC)
execute_process(COMMAND ${_zip_program} -X -D -q -9 "${_zip}" -@
                INPUT_FILE "${_base}/${_top}.files"
                WORKING_DIRECTORY "${_base}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS "${_zip}")
  message(FATAL_ERROR "qkRN package: could not write ${_zip}")
endif()
