# libFuzzer targets for the code that takes the host's text (Base64 replies,
# comma lists, handle values), and for whole exports on the fake platform
# (fuzz/*_export_fuzz.cpp). Built natively only, with clang++ when it is
# there (the rest of the native tier may be built by another compiler); each
# is registered as a test that fuzzes for a few seconds from its seed corpus
# in fuzz/corpus/<name>/ (./build.sh fuzz runs them longer). New inputs go to
# the build folder, never into the committed corpus; a crash leaves its input
# in fuzz/<name>-artifacts/.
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

    # Whole-export fuzzers: the library's portable core and the fake
    # platform, compiled once by clang into objects that each links.
    file(GLOB QK_FUZZ_CORE CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/platform/platform.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/SystemLock.cpp
      ${CMAKE_SOURCE_DIR}/src/uGlobal/*.cpp
      ${CMAKE_SOURCE_DIR}/src/uRecordLog/*.cpp
      ${CMAKE_SOURCE_DIR}/src/Base64/*.cpp
      ${CMAKE_SOURCE_DIR}/src/qkRN/*.cpp)
    list(REMOVE_ITEM QK_FUZZ_CORE ${CMAKE_SOURCE_DIR}/src/qkRN/DllMain.cpp)
    list(APPEND QK_FUZZ_CORE ${CMAKE_SOURCE_DIR}/tests/unit/fake_platform.cpp)
    set(QK_FUZZ_EXPORT_FLAGS ${QK_FUZZ_FLAGS} "-DQK_MEMBER_KEY=\"${QK_MEMBER_KEY}\""
        -I${CMAKE_SOURCE_DIR}/tests/unit)
    set(QK_FUZZ_EXPORT_HEADERS ${QK_FUZZ_HEADERS} ${CMAKE_SOURCE_DIR}/tests/unit/fake_platform.h
        ${CMAKE_SOURCE_DIR}/fuzz/export_harness.h)
    set(QK_FUZZ_OBJECTS)
    foreach(s ${QK_FUZZ_CORE})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${s})
      string(REPLACE "/" "_" obj ${rel})
      set(obj ${QK_FUZZ_DIR}/obj/${obj}.o)
      add_custom_command(OUTPUT ${obj}
        COMMAND ${QK_CLANGXX} ${QK_FUZZ_EXPORT_FLAGS} -c ${s} -o ${obj}
        DEPENDS ${s} ${QK_FUZZ_EXPORT_HEADERS}
        COMMENT "Compiling ${rel} for the export fuzzers"
        VERBATIM)
      list(APPEND QK_FUZZ_OBJECTS ${obj})
    endforeach()
    file(MAKE_DIRECTORY ${QK_FUZZ_DIR}/obj)

    # qk_export_fuzzer(<name>): fuzz/<name>_fuzz.cpp with the whole core on
    # the fake platform.
    function(qk_export_fuzzer name)
      set(out ${QK_FUZZ_DIR}/${name}_fuzz)
      set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
      file(MAKE_DIRECTORY ${QK_FUZZ_DIR}/${name}-found ${QK_FUZZ_DIR}/${name}-artifacts)
      add_custom_command(OUTPUT ${out}
        COMMAND ${QK_CLANGXX} ${QK_FUZZ_EXPORT_FLAGS} ${src} ${QK_FUZZ_OBJECTS} -o ${out}
        DEPENDS ${src} ${QK_FUZZ_OBJECTS} ${QK_FUZZ_EXPORT_HEADERS}
        COMMENT "Building fuzzer ${name}_fuzz"
        VERBATIM)
      add_custom_target(${name}_fuzz ALL DEPENDS ${out})
      add_test(NAME fuzz.${name}
        COMMAND ${out} -max_total_time=3 -timeout=10 -rss_limit_mb=1024
                -artifact_prefix=${QK_FUZZ_DIR}/${name}-artifacts/
                ${QK_FUZZ_DIR}/${name}-found ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
    endfunction()

    qk_export_fuzzer(forward_export)
    qk_export_fuzzer(query_export)
    qk_export_fuzzer(member_export)

    qk_fuzzer(base64 Base64/Base64.cpp)
    qk_fuzzer(commalist qkRN/CommaList.cpp platform/platform.cpp)
    qk_fuzzer(texttoint qkRN/TextToInt.cpp)
  else()
    message(STATUS "clang++ not found: no fuzz targets")
  endif()
endif()
