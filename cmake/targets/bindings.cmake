# The bindings for callers in other languages, each checked against the
# header (in the Windows build; the tests run under Wine and Mono):
#  - bindings.csharp: bindings/csharp/Qkrn.cs and QkrnClient.cs compiled on
#    their own with mcs, and the structs, fields, constants and exports
#    compared by Mono with the table that header_layout.exe (the header
#    compiled for i686) prints under Wine; the GBK text helpers round-tripped.
#  - bindings.csharp.calls (native tier): the C# layer with strings calling
#    the library built for Linux on the fake platform with a scripted host.
#  - e2e.pascal_caller: a Pascal caller built with Free Pascal's i386-win32
#    cross compiler through bindings/pascal/qkrn.pas, in the unit's branch
#    for Delphi 2009 and later and in its branch for Delphi 7 and 2007, run
#    against the real DLL and the stand-in helper windows.
#  - bindings.pascal.checks: copies of the unit with a record unpacked or a
#    field one byte off do not compile; the unit does under other packing
#    settings of a project; its Delphi 7 branch names nothing Delphi 7 lacks.
#  - e2e.loader: bindings/c/qkrn_loader.h and bindings/pascal/qkrndyn.pas
#    callers started from folders where qkRN.dll, qkWrtLog.dll or an export
#    is missing.
# The cross compiler and its RTL are built once from Debian's fpc-source into
# the build folder (cmake/fpc-win32.sh).
# The C# compiler's settings: warnings are errors, under the newest
# language version mcs knows (7.2), so that nothing depends on what only a
# newer compiler lets through.
find_program(QK_MCS mcs)
find_program(QK_MONO mono)
set(QK_MCS_FLAGS -unsafe -warnaserror+ -langversion:7.2)

if(WIN32)
  # The header as the build has it (QK_INCLUDE_DIR, where the build fills
  # the header in), else as the sources have it.
  if(DEFINED QK_INCLUDE_DIR)
    set(_qk_header_dir ${QK_INCLUDE_DIR})
  else()
    set(_qk_header_dir ${CMAKE_SOURCE_DIR}/include)
  endif()

  # ---- C#
  add_executable(header_layout tests/bindings/header_layout.c)
  set_target_properties(header_layout PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_include_directories(header_layout PRIVATE ${_qk_header_dir})
  target_compile_options(header_layout PRIVATE -pedantic -Werror)
  target_link_options(header_layout PRIVATE ${QK_STATIC_RUNTIME})

  if(QK_MCS AND QK_MONO)
    set(_cs_dir ${CMAKE_BINARY_DIR}/csharp)
    set(_cs_binding ${CMAKE_SOURCE_DIR}/bindings/csharp/Qkrn.cs ${CMAKE_SOURCE_DIR}/bindings/csharp/QkrnClient.cs)
    set(_cs_test ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/QkrnBindingTest.cs
                 ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/GbkTable.cs)
    file(MAKE_DIRECTORY ${_cs_dir})
    add_custom_command(OUTPUT ${_cs_dir}/Qkrn.dll ${_cs_dir}/QkrnBindingTest.exe
                              ${_cs_dir}/QkrnBindingTestCore.exe
      # The binding alone, as a caller compiles it; then with the test, as
      # it is and as .NET Core compiles it (NETCOREAPP defined).
      COMMAND ${QK_MCS} ${QK_MCS_FLAGS} -target:library -out:${_cs_dir}/Qkrn.dll ${_cs_binding}
      COMMAND ${QK_MCS} ${QK_MCS_FLAGS} -out:${_cs_dir}/QkrnBindingTest.exe ${_cs_binding} ${_cs_test}
      COMMAND ${QK_MCS} ${QK_MCS_FLAGS} -define:NETCOREAPP -out:${_cs_dir}/QkrnBindingTestCore.exe
              ${_cs_binding} ${_cs_test}
      DEPENDS ${_cs_binding} ${_cs_test}
      COMMENT "Compiling the C# binding and its test with mcs"
      VERBATIM)
    add_custom_target(csharp_binding ALL DEPENDS ${_cs_dir}/QkrnBindingTest.exe
                                                 ${_cs_dir}/QkrnBindingTestCore.exe)
    add_test(NAME bindings.csharp
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/run-test.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:header_layout> ${QK_MONO}
              ${_qk_header_dir}/qkrn.h ${_cs_dir}
              ${_cs_dir}/QkrnBindingTest.exe ${_cs_dir}/QkrnBindingTestCore.exe)
    set_tests_properties(bindings.csharp PROPERTIES TIMEOUT 120)
  else()
    message(STATUS "mcs or mono not found: no test of the C# binding")
  endif()

  # ---- Pascal
  find_program(QK_FPC fpc)
  if(QK_FPC)
    set(QK_FPC_DIR ${CMAKE_BINARY_DIR}/fpc-i386-win32)
    add_custom_command(OUTPUT ${QK_FPC_DIR}/.built
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/fpc-win32.sh ${QK_FPC_DIR}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/fpc-win32.sh
      COMMENT "Building Free Pascal's i386-win32 cross compiler and RTL (once)"
      VERBATIM)
    add_custom_target(fpc_win32 DEPENDS ${QK_FPC_DIR}/.built)
    set(QK_PPC386 ${QK_FPC_DIR}/bin/ppc386 -n -Twin32 -Fu${QK_FPC_DIR}/units/i386-win32)

    set(_pas_dir ${CMAKE_SOURCE_DIR}/bindings/pascal)
    set(_pas_unit ${_pas_dir}/qkrn.pas)
    set(_pas_sources ${_pas_unit} ${_pas_dir}/qkrndyn.pas ${_pas_dir}/qkrn.inc
                     ${_pas_dir}/qkrn_decl.inc ${_pas_dir}/qkrn_body.inc)
    set(_pas_caller ${CMAKE_SOURCE_DIR}/tests/bindings/pascal/qkrn_caller.pas)
    # The caller twice: with the unit's string types of Delphi 2009 and
    # later, and with those of Delphi 7 and 2007 (QKRN_ANSI_STRINGS).
    # Warnings are errors: the unit compiles clean in both.
    set(_pas_callers)
    foreach(_branch unicode ansi)
      set(_pas_units ${CMAKE_BINARY_DIR}/pascal-${_branch})
      file(MAKE_DIRECTORY ${_pas_units})
      if(_branch STREQUAL ansi)
        set(_exe qkrn_caller_ansi.exe)
        set(_define -dQKRN_ANSI_STRINGS)
      else()
        set(_exe qkrn_caller.exe)
        set(_define)
      endif()
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${_exe}
        COMMAND ${QK_PPC386} -Sew -vwn ${_define} -Fu${_pas_dir} -FU${_pas_units}
                -FE${CMAKE_BINARY_DIR}/bin -o${_exe} ${_pas_caller}
        DEPENDS ${_pas_sources} ${_pas_caller} ${QK_FPC_DIR}/.built
        COMMENT "Compiling the Pascal caller with Free Pascal (${_branch} strings)"
        VERBATIM)
      list(APPEND _pas_callers ${CMAKE_BINARY_DIR}/bin/${_exe})
    endforeach()
    add_custom_target(pascal_caller ALL DEPENDS ${_pas_callers})
    add_dependencies(pascal_caller fpc_win32)

    add_executable(e2e_pascal_caller_test tests/bindings/pascal_caller_test.cpp)
    target_link_libraries(e2e_pascal_caller_test PRIVATE e2esupport gtest_main)
    target_link_options(e2e_pascal_caller_test PRIVATE ${QK_STATIC_RUNTIME})
    add_dependencies(e2e_pascal_caller_test pascal_caller qkRN qkWrtLog)
    add_test(NAME e2e.pascal_caller COMMAND e2e_pascal_caller_test
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(e2e.pascal_caller PROPERTIES RESOURCE_LOCK wine-desktop TIMEOUT 300)

    add_test(NAME bindings.pascal.checks
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/bindings/pascal/checks-test.sh
              ${_pas_dir} ${CMAKE_SOURCE_DIR}/tests/bindings/pascal/qkrn_poison.pas ${_qk_header_dir}/qkrn.h
              ${CMAKE_BINARY_DIR}/pascal-checks ${QK_PPC386})
    set_tests_properties(bindings.pascal.checks PROPERTIES TIMEOUT 120)
  else()
    message(STATUS "fpc not found: no test of the Pascal binding")
  endif()
endif()

# ---- Loading on demand (the C loader header, the Pascal unit qkrndyn):
# e2e.loader runs a C and a Pascal caller from folders where qkRN.dll, its
# qkWrtLog.dll or an export is missing. The export's case takes a variant
# of the library built from qkRN.def without GetDATAttr.
if(WIN32)
  set(_noattr_def ${CMAKE_BINARY_DIR}/qkRN_noattr.def)
  file(READ ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def _qk_def)
  string(REGEX REPLACE "\n *GetDATAttr = [^\n]*" "" _qk_def_noattr "${_qk_def}")
  if(_qk_def_noattr STREQUAL _qk_def)
    message(FATAL_ERROR "qkRN.def: no GetDATAttr line to leave out")
  endif()
  file(CONFIGURE OUTPUT ${_noattr_def} CONTENT "${_qk_def_noattr}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def)
  qk_library_dll(qkRN_noattr ${_noattr_def})

  add_executable(loader_caller tests/bindings/loader/loader_caller.c)
  set_target_properties(loader_caller PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_include_directories(loader_caller PRIVATE ${CMAKE_SOURCE_DIR}/bindings/c ${_qk_header_dir})
  target_compile_options(loader_caller PRIVATE -pedantic -Werror)
  target_link_options(loader_caller PRIVATE ${QK_STATIC_RUNTIME})
  # The same header as C++: a build that fails when it no longer compiles so.
  add_executable(loader_cxx tests/bindings/loader/loader_cxx.cpp)
  set_target_properties(loader_cxx PROPERTIES CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_include_directories(loader_cxx PRIVATE ${CMAKE_SOURCE_DIR}/bindings/c ${_qk_header_dir})
  target_compile_options(loader_cxx PRIVATE -pedantic -Werror)
  target_link_options(loader_cxx PRIVATE ${QK_STATIC_RUNTIME})

  if(QK_FPC)
    set(_pas_dyn_caller ${CMAKE_SOURCE_DIR}/tests/bindings/pascal/qkrndyn_caller.pas)
    set(_pas_dyn_units ${CMAKE_BINARY_DIR}/pascal-dyn)
    file(MAKE_DIRECTORY ${_pas_dyn_units})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/qkrndyn_caller.exe
      COMMAND ${QK_PPC386} -Sew -vwn -Fu${CMAKE_SOURCE_DIR}/bindings/pascal -FU${_pas_dyn_units}
              -FE${CMAKE_BINARY_DIR}/bin ${_pas_dyn_caller}
      DEPENDS ${_pas_sources} ${_pas_dyn_caller} ${QK_FPC_DIR}/.built
      COMMENT "Compiling the Pascal caller of qkrndyn with Free Pascal"
      VERBATIM)
    add_custom_target(qkrndyn_caller ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/qkrndyn_caller.exe)
    add_dependencies(qkrndyn_caller fpc_win32)

    add_executable(e2e_loader_test tests/bindings/loader_test.cpp)
    target_link_libraries(e2e_loader_test PRIVATE e2esupport gtest_main)
    target_link_options(e2e_loader_test PRIVATE ${QK_STATIC_RUNTIME})
    add_dependencies(e2e_loader_test loader_caller qkrndyn_caller qkRN qkRN_noattr qkWrtLog)
    add_test(NAME e2e.loader COMMAND e2e_loader_test WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(e2e.loader PROPERTIES RESOURCE_LOCK wine-desktop TIMEOUT 300)
  endif()
endif()

# ---- C# calls that run (native tier): the library's own sources built for
# Linux as a shared object on the fake platform, with the scripted host of
# tests/bindings/csharp/fake_host.cpp, loaded by Mono as "qkRN.dll" (a dllmap
# in the test's .config). Mono loads it into its own process: no sanitizers
# in it (their runtime would have to come first).
if(NOT WIN32 AND QK_MCS AND QK_MONO)
  add_library(qkrn_fake SHARED ${QK_CORE_SOURCES} ${CMAKE_SOURCE_DIR}/tests/unit/fake_platform.cpp
                               ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/fake_host.cpp)
  target_include_directories(qkrn_fake PRIVATE ${CMAKE_SOURCE_DIR}/src ${QK_INCLUDE_DIR}
                                               ${CMAKE_SOURCE_DIR}/tests/unit)
  target_compile_definitions(qkrn_fake PRIVATE QK_MEMBER_KEY="${QK_MEMBER_KEY}")
  foreach(_prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(_opts qkrn_fake ${_prop})
    if(_opts)
      list(FILTER _opts EXCLUDE REGEX "sanitize|omit-frame-pointer")
      set_target_properties(qkrn_fake PROPERTIES ${_prop} "${_opts}")
    endif()
  endforeach()
  target_link_options(qkrn_fake PRIVATE -Wl,--no-undefined -pthread)

  set(_cs_dir ${CMAKE_BINARY_DIR}/csharp)
  set(_cs_calls ${CMAKE_SOURCE_DIR}/bindings/csharp/Qkrn.cs ${CMAKE_SOURCE_DIR}/bindings/csharp/QkrnClient.cs
                ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/QkrnCallsTest.cs
                ${CMAKE_SOURCE_DIR}/tests/bindings/csharp/GbkTable.cs)
  file(MAKE_DIRECTORY ${_cs_dir})
  add_custom_command(OUTPUT ${_cs_dir}/QkrnCallsTest.exe
    COMMAND ${QK_MCS} ${QK_MCS_FLAGS} -out:${_cs_dir}/QkrnCallsTest.exe ${_cs_calls}
    DEPENDS ${_cs_calls}
    COMMENT "Compiling the C# calls test with mcs"
    VERBATIM)
  file(GENERATE OUTPUT ${_cs_dir}/QkrnCallsTest.exe.config CONTENT
"<configuration>
  <dllmap dll=\"qkRN.dll\" target=\"$<TARGET_FILE:qkrn_fake>\"/>
</configuration>
")
  add_custom_target(csharp_calls ALL DEPENDS ${_cs_dir}/QkrnCallsTest.exe qkrn_fake)
  add_test(NAME bindings.csharp.calls COMMAND ${QK_MONO} ${_cs_dir}/QkrnCallsTest.exe)
  set_tests_properties(bindings.csharp.calls PROPERTIES TIMEOUT 300)
endif()
