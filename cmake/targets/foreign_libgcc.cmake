# The library in a process that has already loaded the shared libgcc
# (Windows, under Wine): e2e.foreign_libgcc runs foreign_libgcc_caller.exe,
# which loads Debian's libgcc_s_dw2-1.dll of either thread model first, then
# qkRN.dll, and meets an exception inside GetMember. The DLLs are copied
# from the compilers into bin/foreign-libgcc/<model>/ (the posix one with
# the libwinpthread-1.dll it needs beside it).
if(WIN32)
  file(GLOB _qk_libgcc_posix /usr/lib/gcc/i686-w64-mingw32/*-posix/libgcc_s_dw2-1.dll)
  file(GLOB _qk_libgcc_win32 /usr/lib/gcc/i686-w64-mingw32/*-win32/libgcc_s_dw2-1.dll)
  find_file(QK_LIBWINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH)
  if(_qk_libgcc_posix AND _qk_libgcc_win32 AND QK_LIBWINPTHREAD_DLL)
    list(GET _qk_libgcc_posix 0 _qk_libgcc_posix)
    list(GET _qk_libgcc_win32 0 _qk_libgcc_win32)
    set(_dir ${CMAKE_BINARY_DIR}/bin/foreign-libgcc)
    add_custom_command(
      OUTPUT ${_dir}/posix/libgcc_s_dw2-1.dll ${_dir}/posix/libwinpthread-1.dll
             ${_dir}/win32/libgcc_s_dw2-1.dll
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}/posix ${_dir}/win32
      COMMAND ${CMAKE_COMMAND} -E copy ${_qk_libgcc_posix} ${_dir}/posix/libgcc_s_dw2-1.dll
      COMMAND ${CMAKE_COMMAND} -E copy ${QK_LIBWINPTHREAD_DLL} ${_dir}/posix/libwinpthread-1.dll
      COMMAND ${CMAKE_COMMAND} -E copy ${_qk_libgcc_win32} ${_dir}/win32/libgcc_s_dw2-1.dll
      DEPENDS ${_qk_libgcc_posix} ${_qk_libgcc_win32} ${QK_LIBWINPTHREAD_DLL}
      VERBATIM)
    add_custom_target(foreign_libgcc_dlls DEPENDS ${_dir}/posix/libgcc_s_dw2-1.dll
                      ${_dir}/posix/libwinpthread-1.dll ${_dir}/win32/libgcc_s_dw2-1.dll)

    add_executable(foreign_libgcc_caller tests/e2e/foreign_libgcc/caller.cpp)
    target_link_options(foreign_libgcc_caller PRIVATE ${QK_STATIC_RUNTIME})

    add_executable(e2e_foreign_libgcc_test tests/e2e/foreign_libgcc/foreign_libgcc_test.cpp)
    target_link_libraries(e2e_foreign_libgcc_test PRIVATE e2esupport gtest_main)
    target_link_options(e2e_foreign_libgcc_test PRIVATE ${QK_STATIC_RUNTIME})
    add_dependencies(e2e_foreign_libgcc_test foreign_libgcc_caller foreign_libgcc_dlls qkRN qkWrtLog)
    add_test(NAME e2e.foreign_libgcc COMMAND e2e_foreign_libgcc_test
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(e2e.foreign_libgcc PROPERTIES RESOURCE_LOCK wine-desktop TIMEOUT 300)
  else()
    message(WARNING "no libgcc_s_dw2-1.dll of both thread models (g++-mingw-w64-i686-posix and -win32): "
                    "no test of the library beside a foreign libgcc")
  endif()

  # crtbegin's lookup of the shared libgcc goes to the library's own import
  # slot (src/platform/win32_unwinder.cpp): the images take no
  # GetModuleHandleA from kernel32.
  find_program(QK_OBJDUMP NAMES i686-w64-mingw32-objdump objdump)
  if(QK_OBJDUMP)
    foreach(_t qkRN qkWrtLog)
      add_test(NAME unwinder.own_lookup.${_t}
        COMMAND sh -c "\"$1\" -p \"$2\" | grep -q 'DLL Name: KERNEL32.dll' && ! \"$1\" -p \"$2\" | grep -qw 'GetModuleHandleA'"
          sh ${QK_OBJDUMP} $<TARGET_FILE:${_t}>)
    endforeach()
  endif()
endif()
