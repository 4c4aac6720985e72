# The release package (Windows tier): qkRN-<version>-win32.zip by CPack from
# what `cmake --install` puts into the prefix:
#   bin/qkRN.dll               stripped; its debug information in debug/
#   include/qkrn.h             with the version filled in
#   lib/qkRN.lib, lib/libqkRN.dll.a, lib/qkRN.def   import libraries for
#                              MSVC/lld-link and for mingw, and their .def
#   lib/cmake/qkRN/, lib/pkgconfig/qkrn.pc
#   devkit/                    the stand-in host and a sample configuration
#                              of it, the caller tool, memtool,
#                              the stand-in logging library in a folder of its own
#   bindings/, README.md, CHANGELOG.md
#   docs/                      the export reference (generated) and the page
#                              on threads, blocking and outcomes
#   examples/                  one café session in C, Pascal and C#
# The files are made in package-files/ of the build folder (target
# qkrn_package_files, part of the default build). CPack's pre-build script
# package/prebuild.cmake signs them when a certificate is given and sets
# every file time to SOURCE_DATE_EPOCH; its post-build script
# package/postbuild.cmake writes the zip again in sorted file order; so the
# zip depends on the commit only.
if(NOT WIN32)
  return()
endif()

find_program(QK_OBJCOPY_PROGRAM NAMES i686-w64-mingw32-objcopy REQUIRED)
# objcopy writes a new PE time stamp: SOURCE_DATE_EPOCH=0 keeps it at 0, as
# the linker left it.
set(QK_OBJCOPY ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${QK_OBJCOPY_PROGRAM})
find_program(QK_MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
find_program(QK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

set(QK_PKG ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${QK_PKG}/bin ${QK_PKG}/debug ${QK_PKG}/lib ${QK_PKG}/devkit)

# ---- the caller's .def: the decorated stdcall names with the library's
# ordinals. Import libraries made from it with -k keep the @n in the symbol
# a caller links against, while the name imported from the DLL is the
# undecorated one that the DLL exports.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def)
file(STRINGS ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def _qk_def_lines)
set(_qk_caller_def "; qkRN.dll for callers: the exports' stdcall names and ordinals.\n")
string(APPEND _qk_caller_def "; Make an import library with -k (the DLL exports the names without @n):\n")
string(APPEND _qk_caller_def ";   llvm-dlltool -m i386 -k -d qkRN.def -l qkRN.lib\n")
string(APPEND _qk_caller_def ";   i686-w64-mingw32-dlltool -k -d qkRN.def -l libqkRN.dll.a\n")
string(APPEND _qk_caller_def "LIBRARY qkRN.dll\nEXPORTS\n")
set(_qk_def_count 0)
foreach(line IN LISTS _qk_def_lines)
  if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]+(@[0-9]+)")
    set(_qk_export ${CMAKE_MATCH_1})
    set(_qk_symbol ${CMAKE_MATCH_2})
    set(_qk_ordinal ${CMAKE_MATCH_3})
    if(NOT _qk_symbol MATCHES "^${_qk_export}@")
      message(FATAL_ERROR "qkRN.def: ${_qk_export} is exported under another name (${_qk_symbol})")
    endif()
    string(APPEND _qk_caller_def "  ${_qk_symbol} ${_qk_ordinal}\n")
    math(EXPR _qk_def_count "${_qk_def_count} + 1")
  endif()
endforeach()
if(_qk_def_count EQUAL 0)
  message(FATAL_ERROR "qkRN.def: no exports found")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/qkRN-caller.def.new "${_qk_caller_def}")
configure_file(${CMAKE_BINARY_DIR}/qkRN-caller.def.new ${QK_PKG}/lib/qkRN.def COPYONLY)

add_custom_command(OUTPUT ${QK_PKG}/lib/qkRN.lib
  COMMAND ${QK_LLVM_DLLTOOL} -m i386 -k -d ${QK_PKG}/lib/qkRN.def -l ${QK_PKG}/lib/qkRN.lib
  DEPENDS ${QK_PKG}/lib/qkRN.def
  COMMENT "Import library for MSVC: lib/qkRN.lib" VERBATIM)
add_custom_command(OUTPUT ${QK_PKG}/lib/libqkRN.dll.a
  COMMAND ${CMAKE_COMMAND} -E remove -f ${QK_PKG}/lib/libqkRN.dll.a
  COMMAND ${QK_MINGW_DLLTOOL} -k -d qkRN.def -l libqkRN.dll.a
  DEPENDS ${QK_PKG}/lib/qkRN.def
  WORKING_DIRECTORY ${QK_PKG}/lib
  COMMENT "Import library for mingw: lib/libqkRN.dll.a (symbols named without the build path)" VERBATIM)

# ---- the DLL without debug sections, its debug information apart (found
# through the debug link by name: put it beside the DLL for a debugger).
add_custom_command(OUTPUT ${QK_PKG}/bin/qkRN.dll ${QK_PKG}/debug/qkRN.dll.debug
  COMMAND ${QK_OBJCOPY} --only-keep-debug $<TARGET_FILE:qkRN> ${QK_PKG}/debug/qkRN.dll.debug
  COMMAND ${QK_OBJCOPY} --strip-all --add-gnu-debuglink=${QK_PKG}/debug/qkRN.dll.debug
          $<TARGET_FILE:qkRN> ${QK_PKG}/bin/qkRN.dll
  DEPENDS qkRN
  COMMENT "Stripped qkRN.dll and qkRN.dll.debug" VERBATIM)

# ---- the integrator's kit, stripped
set(_qk_kit_outputs)
foreach(tool qkHelperHost qkCaller memtool)
  add_custom_command(OUTPUT ${QK_PKG}/devkit/${tool}.exe
    COMMAND ${QK_OBJCOPY} --strip-all $<TARGET_FILE:${tool}> ${QK_PKG}/devkit/${tool}.exe
    DEPENDS ${tool} VERBATIM)
  list(APPEND _qk_kit_outputs ${QK_PKG}/devkit/${tool}.exe)
endforeach()
set(QK_PKG_WRTLOG_DIR devkit/stand-in-qkWrtLog)
add_custom_command(OUTPUT ${QK_PKG}/${QK_PKG_WRTLOG_DIR}/qkWrtLog.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QK_PKG}/${QK_PKG_WRTLOG_DIR}
  COMMAND ${QK_OBJCOPY} --strip-all $<TARGET_FILE:qkWrtLog> ${QK_PKG}/${QK_PKG_WRTLOG_DIR}/qkWrtLog.dll
  DEPENDS qkWrtLog VERBATIM)
list(APPEND _qk_kit_outputs ${QK_PKG}/${QK_PKG_WRTLOG_DIR}/qkWrtLog.dll)

add_custom_target(qkrn_package_files ALL DEPENDS
  ${QK_PKG}/lib/qkRN.lib ${QK_PKG}/lib/libqkRN.dll.a
  ${QK_PKG}/bin/qkRN.dll ${QK_PKG}/debug/qkRN.dll.debug ${_qk_kit_outputs})

# ---- the CMake package and the pkg-config file
include(CMakePackageConfigHelpers)
configure_file(${CMAKE_SOURCE_DIR}/package/qkRNConfig.cmake.in ${QK_PKG}/lib/cmake/qkRN/qkRNConfig.cmake @ONLY)
write_basic_package_version_file(${QK_PKG}/lib/cmake/qkRN/qkRNConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_SOURCE_DIR}/package/qkrn.pc.in ${QK_PKG}/lib/pkgconfig/qkrn.pc @ONLY)

# ---- what `cmake --install` puts into the prefix
# `cmake --install` and cpack install what qkrn_package_files made, without
# building every target first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${QK_PKG}/bin/qkRN.dll DESTINATION bin)
install(FILES ${QK_PKG}/debug/qkRN.dll.debug DESTINATION debug)
install(FILES ${QK_INCLUDE_DIR}/qkrn.h DESTINATION include)
install(FILES ${QK_PKG}/lib/qkRN.lib ${QK_PKG}/lib/libqkRN.dll.a ${QK_PKG}/lib/qkRN.def DESTINATION lib)
install(FILES ${QK_PKG}/lib/cmake/qkRN/qkRNConfig.cmake ${QK_PKG}/lib/cmake/qkRN/qkRNConfigVersion.cmake
        DESTINATION lib/cmake/qkRN)
install(FILES ${QK_PKG}/lib/pkgconfig/qkrn.pc DESTINATION lib/pkgconfig)
install(PROGRAMS ${QK_PKG}/devkit/qkHelperHost.exe ${QK_PKG}/devkit/qkCaller.exe ${QK_PKG}/devkit/memtool.exe
        DESTINATION devkit)
install(FILES ${CMAKE_SOURCE_DIR}/package/qkHelperHost.conf DESTINATION devkit)
install(PROGRAMS ${QK_PKG}/${QK_PKG_WRTLOG_DIR}/qkWrtLog.dll DESTINATION ${QK_PKG_WRTLOG_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/package/stand-in-qkWrtLog.txt DESTINATION ${QK_PKG_WRTLOG_DIR}
        RENAME README.txt)
install(FILES ${CMAKE_SOURCE_DIR}/bindings/pascal/qkrn.pas ${CMAKE_SOURCE_DIR}/bindings/pascal/qkrndyn.pas
              ${CMAKE_SOURCE_DIR}/bindings/pascal/qkrn.inc ${CMAKE_SOURCE_DIR}/bindings/pascal/qkrn_decl.inc
              ${CMAKE_SOURCE_DIR}/bindings/pascal/qkrn_body.inc
        DESTINATION bindings/pascal)
install(FILES ${CMAKE_SOURCE_DIR}/bindings/csharp/Qkrn.cs ${CMAKE_SOURCE_DIR}/bindings/csharp/QkrnClient.cs
        DESTINATION bindings/csharp)
install(FILES ${CMAKE_SOURCE_DIR}/bindings/c/qkrn_loader.h DESTINATION bindings/c)
install(FILES ${CMAKE_SOURCE_DIR}/package/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/docs/exports.md ${CMAKE_SOURCE_DIR}/docs/threads.md DESTINATION docs)
install(FILES ${CMAKE_SOURCE_DIR}/examples/c/cafe_session.c DESTINATION examples/c)
install(FILES ${CMAKE_SOURCE_DIR}/examples/pascal/cafe_session.dpr DESTINATION examples/pascal)
install(FILES ${CMAKE_SOURCE_DIR}/examples/csharp/CafeSession.cs DESTINATION examples/csharp)

# ---- the zip
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qkRN)
set(CPACK_PACKAGE_VENDOR qkRN)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qkRN-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_ARCHIVE_THREADS 1)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package-out)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/package/prebuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/package/postbuild.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
