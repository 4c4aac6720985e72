# exportdoc (native tier): writes the export reference docs/exports.md from
# the library's own tables, which it links (qkcore); `./build.sh docs` runs
# it. The tests: docs.exports runs it against the committed file, and
# exportdoc_tests feed it modified copies of the tables.
if(WIN32)
  return()
endif()

add_library(exportdoc_core STATIC ${CMAKE_SOURCE_DIR}/tools/exportdoc/ExportDoc.cpp)
target_include_directories(exportdoc_core PUBLIC ${CMAKE_SOURCE_DIR}/tools/exportdoc)
target_link_libraries(exportdoc_core PUBLIC qkcore)
# The reference is UTF-8 text; the library's GBK literals are not in it.
target_compile_options(exportdoc_core PRIVATE -fexec-charset=UTF-8)

add_executable(exportdoc ${CMAKE_SOURCE_DIR}/tools/exportdoc/main.cpp)
target_link_libraries(exportdoc PRIVATE exportdoc_core)

add_test(NAME docs.exports
         COMMAND exportdoc --def ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def
                 --check ${CMAKE_SOURCE_DIR}/docs/exports.md)

add_executable(exportdoc_tests ${CMAKE_SOURCE_DIR}/tests/docs/exportdoc_test.cpp)
target_link_libraries(exportdoc_tests PRIVATE exportdoc_core GTest::gtest GTest::gtest_main)
target_compile_options(exportdoc_tests PRIVATE -fexec-charset=UTF-8)
target_compile_definitions(exportdoc_tests PRIVATE QK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(exportdoc_tests TEST_PREFIX docs. DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
