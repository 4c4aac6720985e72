# The public header compiled strictly as C11, C99 and C++11 in both builds,
# with its sizes, offsets, result codes and prototypes checked at run time
# (on Windows under the emulator).
foreach(variant c11 c99 cpp11)
  if(variant STREQUAL "cpp11")
    add_executable(header_${variant}_test tests/header/header_cpp_test.cpp)
    set_target_properties(header_${variant}_test PROPERTIES
      CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  else()
    string(SUBSTRING ${variant} 1 -1 std)
    add_executable(header_${variant}_test tests/header/header_c_test.c)
    set_target_properties(header_${variant}_test PROPERTIES
      C_STANDARD ${std} C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  endif()
  target_include_directories(header_${variant}_test PRIVATE ${QK_INCLUDE_DIR})
  target_compile_options(header_${variant}_test PRIVATE -pedantic -Werror)
  target_compile_definitions(header_${variant}_test PRIVATE
    QK_TEST_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} QK_TEST_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QK_TEST_VERSION_PATCH=${PROJECT_VERSION_PATCH} QK_TEST_VERSION_TWEAK=${PROJECT_VERSION_TWEAK}
    QK_TEST_VERSION_STRING="${PROJECT_VERSION}")
  if(WIN32)
    target_link_options(header_${variant}_test PRIVATE ${QK_STATIC_RUNTIME})
  endif()
  add_test(NAME header.${variant} COMMAND header_${variant}_test)
endforeach()

# The header under MSVC's record layout: clang targeting the MSVC ABI lays
# out records as MSVC does, so the header's compile-time checks hold there
# too. As C99, C11, C++11 and C++17, warnings as errors. A copy without its
# #pragma pack lines must fail those checks, or they would not bite.
if(NOT WIN32)
  find_program(QK_CLANG NAMES clang clang-14)
  if(QK_CLANG)
    set(_msvc ${QK_CLANG} --target=i686-pc-windows-msvc -fsyntax-only -Wall -Wextra -pedantic -Werror)
    foreach(std c99 c11 c++11 c++17)
      if(std MATCHES "^c\\+\\+")
        set(_lang c++)
      else()
        set(_lang c)
      endif()
      add_test(NAME header.msvc.${std}
               COMMAND ${_msvc} -x ${_lang} -std=${std} ${QK_INCLUDE_DIR}/qkrn.h)
    endforeach()
    file(READ ${QK_INCLUDE_DIR}/qkrn.h _qk_header)
    string(REGEX REPLACE "#pragma pack\\([^)]*\\)" "" _qk_header_unpacked "${_qk_header}")
    if(_qk_header_unpacked STREQUAL _qk_header)
      message(FATAL_ERROR "qkrn.h has no #pragma pack lines to take out")
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/header-unpacked/qkrn.h "${_qk_header_unpacked}")
    # It must fail on a layout check (the output decides, not the status):
    # static_assert in C11 and C++, the negative array size before C11.
    foreach(std c99 c11 c++17)
      if(std MATCHES "^c\\+\\+")
        set(_lang c++)
      else()
        set(_lang c)
      endif()
      add_test(NAME header.msvc.unpacked.${std}
               COMMAND ${_msvc} -x ${_lang} -std=${std} ${CMAKE_BINARY_DIR}/header-unpacked/qkrn.h)
      set_tests_properties(header.msvc.unpacked.${std} PROPERTIES PASS_REGULAR_EXPRESSION
        "error: ((static_assert|static assertion) failed[^\n]*(1804|item7)|'qkrn_static_assert_[0-9]+' declared as an array with a negative size)")
    endforeach()
    # A 64-bit Windows caller is stopped by the header's #error, in C and
    # C++, whatever its compiler family; the text names 32-bit only.
    foreach(target x86_64-pc-windows-msvc x86_64-w64-windows-gnu aarch64-pc-windows-msvc)
      foreach(lang c c++)
        add_test(NAME header.win64.${target}.${lang}
                 COMMAND ${QK_CLANG} --target=${target} -fsyntax-only -x ${lang}
                         -I ${QK_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests/header/win64_caller.c)
        set_tests_properties(header.win64.${target}.${lang} PROPERTIES PASS_REGULAR_EXPRESSION
          "error: \"qkrn.h: qkRN.dll is 32-bit only; build the caller as a 32-bit \\(x86\\) Windows program\"")
      endforeach()
    endforeach()
    # The same caller for 32-bit Windows passes the check.
    add_test(NAME header.win32.caller
             COMMAND ${QK_CLANG} --target=i686-pc-windows-msvc -fsyntax-only -Wall -Wextra -Werror
                     -I ${QK_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests/header/win64_caller.c)
  else()
    message(STATUS "clang not found: no check of the header under MSVC's layout")
  endif()
endif()
