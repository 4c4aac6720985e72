# The caller tool qkCaller.exe and the record catalogue it shares with the
# stand-in host (Windows only).
if(WIN32)
  add_library(qkcatalogue STATIC tools/caller/Catalogue.cpp tools/caller/Args.cpp)
  target_include_directories(qkcatalogue PUBLIC tools/caller ${QK_INCLUDE_DIR})

  # The diagnostic commands (doctor, log, check-host) share the library's
  # own rules through qkcore.
  add_executable(qkCaller tools/caller/main.cpp tools/caller/Commands.cpp tools/caller/Report.cpp
    tools/caller/Doctor.cpp tools/caller/LogReader.cpp tools/caller/CheckHost.cpp)
  target_link_libraries(qkCaller PRIVATE qkcatalogue qkcore)
  target_link_options(qkCaller PRIVATE ${QK_STATIC_RUNTIME})
  add_dependencies(qkCaller qkRN qkWrtLog)

  # The stand-in host describes the records it receives from the catalogue.
  target_link_libraries(qkHelperHost PRIVATE qkcatalogue)
  # The end-to-end test of the tool runs it as a child process.
  if(TARGET e2e_caller_test)
    add_dependencies(e2e_caller_test qkCaller qkHelperHost)
    target_link_libraries(e2e_caller_test PRIVATE qkcatalogue)
  endif()
  if(TARGET e2e_helperhost_test)
    add_dependencies(e2e_helperhost_test qkHelperHost)
  endif()
endif()
