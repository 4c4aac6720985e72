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
  target_include_directories(header_${variant}_test PRIVATE include)
  target_compile_options(header_${variant}_test PRIVATE -pedantic -Werror)
  if(WIN32)
    target_link_options(header_${variant}_test PRIVATE ${QK_STATIC_RUNTIME})
  endif()
  add_test(NAME header.${variant} COMMAND header_${variant}_test)
endforeach()
