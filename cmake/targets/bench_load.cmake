# Benchmarks of the library's cost under load (not tests; run by
# ./build.sh bench through bench/run-bench.sh, in builds of their own).
#  - native: bench_writelog, WriteLog from 1, 4 and 15 threads;
#  - Windows, under Wine: bench_wine, each kind of export beside the bare
#    system calls it has to make, with a logging library that writes nothing.
#    It needs Google Benchmark built for mingw: QK_GBENCH_MINGW names its
#    install prefix (bench/wine-bench.sh builds it from Debian's source).
if(NOT WIN32)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(bench_writelog EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/writelog_bench.cpp)
    target_link_libraries(bench_writelog PRIVATE qkcore benchmark::benchmark)
  endif()
elseif(QK_GBENCH_MINGW)
  # The logging library that writes nothing, in a folder of its own beside a
  # copy of qkRN.dll, so that the library loaded from there binds to it.
  set(QK_NOOP_DIR ${CMAKE_BINARY_DIR}/bin/bench-noop)
  add_library(bench_noop_wrtlog SHARED EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/noop_wrtlog.cpp
                                                        ${CMAKE_SOURCE_DIR}/host/qkWrtLog/qkWrtLog.def)
  set_target_properties(bench_noop_wrtlog PROPERTIES PREFIX "" OUTPUT_NAME qkWrtLog
                        RUNTIME_OUTPUT_DIRECTORY ${QK_NOOP_DIR} LIBRARY_OUTPUT_DIRECTORY ${QK_NOOP_DIR})
  target_link_options(bench_noop_wrtlog PRIVATE ${QK_STATIC_RUNTIME} -Wl,--kill-at)
  # A fresh copy whenever qkRN.dll is built anew.
  add_custom_command(OUTPUT ${QK_NOOP_DIR}/qkRN.dll
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qkRN> ${QK_NOOP_DIR}/qkRN.dll
    DEPENDS qkRN)
  add_custom_target(bench_noop_lib DEPENDS ${QK_NOOP_DIR}/qkRN.dll bench_noop_wrtlog)

  add_library(gbench_mingw STATIC IMPORTED)
  set_target_properties(gbench_mingw PROPERTIES
    IMPORTED_LOCATION ${QK_GBENCH_MINGW}/lib/libbenchmark.a
    INTERFACE_INCLUDE_DIRECTORIES ${QK_GBENCH_MINGW}/include
    INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE
    INTERFACE_LINK_LIBRARIES shlwapi)
  add_executable(bench_wine EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/wine_bench.cpp)
  target_include_directories(bench_wine PRIVATE ${QK_INCLUDE_DIR})
  target_link_libraries(bench_wine PRIVATE helperhost gbench_mingw)
  target_link_options(bench_wine PRIVATE ${QK_STATIC_RUNTIME})
  add_dependencies(bench_wine bench_noop_lib)
endif()
