# The caller tool qkCaller.exe: one folder per command under tools/ (call,
# doctor, log, checkhost) and what they share in tools/common, among it the
# record catalogue that the stand-in host uses too (Windows only).
if(WIN32)
  add_library(qkcatalogue STATIC tools/common/Catalogue.cpp tools/call/Args.cpp)
  target_include_directories(qkcatalogue PUBLIC tools/common tools/call ${QK_INCLUDE_DIR})
  target_link_libraries(qkcatalogue PUBLIC qktext)
  # The same for the tool, compiled by the win32 thread model as the tool is.
  add_library(qkcatalogue_win32 STATIC tools/common/Catalogue.cpp tools/call/Args.cpp)
  target_include_directories(qkcatalogue_win32 PUBLIC tools/common tools/call ${QK_INCLUDE_DIR})
  target_link_libraries(qkcatalogue_win32 PUBLIC qktext_win32)
  qk_win32_thread_model(qkcatalogue_win32)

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
  target_link_libraries(qkCaller PRIVATE qkcatalogue_win32 qkcore_win32 user32 advapi32)
  # A month of log is read in bounded memory, but the tool may take all of
  # the 4 GB a 32-bit process gets on a 64-bit system.
  target_link_options(qkCaller PRIVATE ${QK_STATIC_RUNTIME} -Wl,--large-address-aware)
  qk_win32_thread_model(qkCaller)
  qk_version_resource(qkCaller "qkRN caller tool" qkCaller.exe)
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
    # The package's sample configuration, read by the test.
    target_compile_definitions(e2e_helperhost_test PRIVATE
      QK_SAMPLE_HOST_CONF="${CMAKE_SOURCE_DIR}/package/qkHelperHost.conf")
  endif()
  if(TARGET e2e_tools_test)
    add_dependencies(e2e_tools_test qkCaller qkHelperHost)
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

# qkCaller on a real Wine console (util-linux script) and redirected: the
# encodings, the languages, the start on a console of its own.
if(WIN32)
  add_test(NAME e2e.console COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/console_test.sh ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(e2e.console PROPERTIES RESOURCE_LOCK wine-desktop TIMEOUT 600)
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
