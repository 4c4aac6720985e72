# Benchmark of the member-text unscrambler and GetMember's read (native
# only; not a test). Run by ./build.sh bench through bench/run-bench.sh, in a
# build of its own without sanitizers.
if(NOT WIN32)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(bench_member EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/member_bench.cpp
                                ${CMAKE_SOURCE_DIR}/tests/unit/fake_platform.cpp)
    target_include_directories(bench_member PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
    target_link_libraries(bench_member PRIVATE qkcore benchmark::benchmark)
  endif()
endif()
