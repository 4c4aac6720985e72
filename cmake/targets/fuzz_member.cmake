# libFuzzer target for the member-text unscrambler (native only, clang).
# The project builds with the default compiler, so the fuzzer is compiled by
# clang++ directly from the scrambler's own sources. The test runs it for a
# few seconds under ASan and UBSan from the seed corpus; new inputs go to a
# folder in the build tree, never into the source tree.
if(NOT WIN32)
  find_program(QK_CLANGXX NAMES clang++ clang++-14)
  if(QK_CLANGXX)
    set(_fm_out ${CMAKE_BINARY_DIR}/bin/fuzz_member_unscramble)
    set(_fm_sources
      ${CMAKE_SOURCE_DIR}/fuzz/unscramble_fuzz.cpp
      ${CMAKE_SOURCE_DIR}/src/qkRN/Scramble.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/platform.cpp)
    add_custom_command(OUTPUT ${_fm_out}
      COMMAND ${QK_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
              -fno-sanitize-recover=undefined -fno-omit-frame-pointer
              -I${CMAKE_SOURCE_DIR}/src -I${QK_INCLUDE_DIR}
              "-DQK_MEMBER_KEY=\"${QK_MEMBER_KEY}\""
              ${_fm_sources} -o ${_fm_out}
      DEPENDS ${_fm_sources} ${CMAKE_SOURCE_DIR}/src/qkRN/Scramble.h
              ${CMAKE_SOURCE_DIR}/src/platform/platform.h
      COMMENT "Building the unscramble fuzzer with clang"
      VERBATIM)
    add_custom_target(fuzz_member_unscramble ALL DEPENDS ${_fm_out})

    set(_fm_work ${CMAKE_BINARY_DIR}/fuzz-work/unscramble-found)
    file(MAKE_DIRECTORY ${_fm_work})
    add_test(NAME fuzz.member.unscramble
      COMMAND ${_fm_out} -max_total_time=5 -timeout=10 -rss_limit_mb=1024
              -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-work/unscramble-
              ${_fm_work} ${CMAKE_SOURCE_DIR}/fuzz/corpus/unscramble)
    set_tests_properties(fuzz.member.unscramble PROPERTIES TIMEOUT 120)
  endif()
endif()
