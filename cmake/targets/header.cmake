# The public header compiled as strict C (C11 and C99) in both builds, with
# its sizes, offsets, result codes and prototypes checked at run time (on
# Windows under the emulator).
foreach(std 11 99)
  add_executable(header_c${std}_test tests/header/header_c_test.c)
  target_include_directories(header_c${std}_test PRIVATE include)
  set_target_properties(header_c${std}_test PROPERTIES
    C_STANDARD ${std} C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(header_c${std}_test PRIVATE -pedantic -Werror)
  if(WIN32)
    target_link_options(header_c${std}_test PRIVATE ${QK_STATIC_RUNTIME})
  endif()
  add_test(NAME header.c${std} COMMAND header_c${std}_test)
endforeach()
