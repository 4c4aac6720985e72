# libFuzzer targets for the code that takes the host's text (Base64 replies,
# comma lists, handle values). Built natively only, with clang++ when it is
# there (the rest of the native tier may be built by another compiler); each
# is registered as a test that fuzzes for a few seconds from its seed corpus
# in fuzz/corpus/<name>/. New inputs go to the build folder, never into the
# committed corpus; a crash leaves its input in fuzz/<name>-artifacts/.
if(NOT WIN32)
  find_program(QK_CLANGXX NAMES clang++ clang++-14)
  if(QK_CLANGXX)
    set(QK_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
    set(QK_FUZZ_FLAGS -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        -I${CMAKE_SOURCE_DIR}/src -I${QK_INCLUDE_DIR})
    file(GLOB QK_FUZZ_HEADERS CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/*/*.h ${CMAKE_SOURCE_DIR}/include/*.h)

    # qk_fuzzer(<name> <library sources>...): fuzz/<name>_fuzz.cpp with the
    # given sources of src/.
    function(qk_fuzzer name)
      set(out ${QK_FUZZ_DIR}/${name}_fuzz)
      set(sources ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
      foreach(s ${ARGN})
        list(APPEND sources ${CMAKE_SOURCE_DIR}/src/${s})
      endforeach()
      file(MAKE_DIRECTORY ${QK_FUZZ_DIR}/${name}-found ${QK_FUZZ_DIR}/${name}-artifacts)
      add_custom_command(OUTPUT ${out}
        COMMAND ${QK_CLANGXX} ${QK_FUZZ_FLAGS} ${sources} -o ${out}
        DEPENDS ${sources} ${QK_FUZZ_HEADERS}
        COMMENT "Building fuzzer ${name}_fuzz"
        VERBATIM)
      add_custom_target(${name}_fuzz ALL DEPENDS ${out})
      add_test(NAME fuzz.${name}
        COMMAND ${out} -max_total_time=3 -artifact_prefix=${QK_FUZZ_DIR}/${name}-artifacts/
                ${QK_FUZZ_DIR}/${name}-found ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
    endfunction()

    qk_fuzzer(base64 Base64/Base64.cpp)
    qk_fuzzer(commalist qkRN/CommaList.cpp platform/platform.cpp)
    qk_fuzzer(texttoint qkRN/TextToInt.cpp)
  else()
    message(STATUS "clang++ not found: no fuzz targets")
  endif()
endif()
