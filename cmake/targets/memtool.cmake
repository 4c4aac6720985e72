# memtool: scrambles a text file into the mem.dat form and back, with the
# library's routine and default key. Built for both tiers.
add_executable(memtool ${CMAKE_SOURCE_DIR}/tools/memtool/memtool.cpp)
if(WIN32)
  target_link_libraries(memtool PRIVATE qkcore_win32)
  target_link_options(memtool PRIVATE ${QK_STATIC_RUNTIME})
  qk_win32_thread_model(memtool)
  qk_version_resource(memtool "qkRN member file tool" memtool.exe)
  # Under Wine: a fixed seed and key give a known text, and a known text
  # comes back. Paths through Wine's Z: drive.
  set(_memtool_dir "Z:${CMAKE_SOURCE_DIR}/tools/memtool/testdata")
  add_test(NAME memtool.win32.scramble
           COMMAND memtool scramble --key ab --seed 0xF0 "${_memtool_dir}/plain.bin")
  set_tests_properties(memtool.win32.scramble PROPERTIES PASS_REGULAR_EXPRESSION "^F060E272[\r\n]*$")
  add_test(NAME memtool.win32.unscramble
           COMMAND memtool unscramble --key ab "${_memtool_dir}/padded.dat")
  set_tests_properties(memtool.win32.unscramble PROPERTIES PASS_REGULAR_EXPRESSION "^member list[\r\n]*$")
else()
  target_link_libraries(memtool PRIVATE qkcore)
  add_test(NAME memtool.native
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/memtool/memtool_test.sh $<TARGET_FILE:memtool>
                   ${CMAKE_CURRENT_BINARY_DIR}/memtool-test)
endif()
