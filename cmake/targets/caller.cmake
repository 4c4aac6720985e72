# The caller tool qkCaller.exe: one folder per command under tools/ (call,
# doctor, log, checkhost) and what they share in tools/common, among it the
# record catalogue that the stand-in host uses too (Windows only).
if(WIN32)
  add_library(qkcatalogue STATIC tools/common/Catalogue.cpp tools/call/Args.cpp)
  target_include_directories(qkcatalogue PUBLIC tools/common tools/call ${QK_INCLUDE_DIR})
  target_link_libraries(qkcatalogue PUBLIC qktext)

  # The diagnostic commands (doctor, log, check-host) share the library's
  # own rules through qkcore.
  # doctor and check-host use the library's own platform layer, built
  # without the load-time import of qkWrtLog.dll (diagnostics.cmake): the
  # tool must start where that library is missing.
  add_executable(qkCaller tools/call/main.cpp tools/call/Commands.cpp tools/common/Report.cpp
    tools/common/HostState.cpp tools/doctor/Doctor.cpp tools/log/LogReader.cpp
    tools/checkhost/CheckHost.cpp tools/checkhost/HostRules.cpp)
  target_include_directories(qkCaller PRIVATE tools/checkhost)
  target_compile_definitions(qkCaller PRIVATE QK_TOOL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(qkCaller PRIVATE qkcatalogue qkcore user32 advapi32 version)
  # A month of log is read in bounded memory, but the tool may take all of
  # the 4 GB a 32-bit process gets on a 64-bit system.
  target_link_options(qkCaller PRIVATE ${QK_STATIC_RUNTIME} -Wl,--large-address-aware)
  add_dependencies(qkCaller qkRN qkWrtLog)

  # The stand-in host describes the records it receives from the catalogue.
  target_link_libraries(qkHelperHost PRIVATE qkcatalogue)
  # The end-to-end test of the tool runs it as a child process.
  if(TARGET e2e_caller_test)
    add_dependencies(e2e_caller_test qkCaller qkHelperHost)
    target_link_libraries(e2e_caller_test PRIVATE qkcatalogue)
  endif()
  # The path tests run renamed copies of the tool and the library.
  if(TARGET e2e_paths_test)
    add_dependencies(e2e_paths_test qkCaller)
  endif()
  if(TARGET e2e_helperhost_test)
    add_dependencies(e2e_helperhost_test qkHelperHost)
  endif()
endif()

# The rules of check-host that need no window, tested natively.
if(NOT WIN32 AND TARGET unit_tests)
  target_sources(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/checkhost/HostRules.cpp)
  target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/checkhost)
endif()

# check-host runs against stand-in helper windows of its test.
if(WIN32 AND TARGET e2e_checkhost_test)
  add_dependencies(e2e_checkhost_test qkCaller)
endif()

# qkCaller must start where the host's logging library is missing: its
# import table names no qkWrtLog.dll.
if(WIN32)
  find_program(QK_OBJDUMP NAMES i686-w64-mingw32-objdump objdump)
  if(QK_OBJDUMP)
    add_test(NAME caller.imports
      COMMAND sh -c "\"$1\" -p \"$2\" | grep -q 'DLL Name: USER32.dll' && ! \"$1\" -p \"$2\" | grep -qi 'qkWrtLog'"
        sh ${QK_OBJDUMP} $<TARGET_FILE:qkCaller>)
  endif()
endif()
