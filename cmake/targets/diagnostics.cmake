# The tools' output layer, message catalogue and help texts: portable, used
# by qkCaller and qkHelperHost and tested natively.
add_library(qktext STATIC tools/common/Output.cpp tools/common/Messages.cpp tools/common/Usage.cpp)
target_include_directories(qktext PUBLIC tools/common)

# The portable part of the caller tool's diagnostics (log reading, the
# doctor's decisions), built for the tool and for the native unit tests.
set(QK_DIAG_SOURCES tools/log/LogParse.cpp tools/log/LogStream.cpp tools/log/LogReport.cpp
  tools/log/LogHtml.cpp tools/log/LogCommand.cpp tools/doctor/DoctorRules.cpp)
add_library(qkdiag STATIC ${QK_DIAG_SOURCES})
target_include_directories(qkdiag PUBLIC tools/common tools/log tools/doctor)
target_link_libraries(qkdiag PUBLIC qkcore qktext)

if(WIN32)
  # The same for the tool, compiled by the win32 thread model as the tool is.
  add_library(qktext_win32 STATIC tools/common/Output.cpp tools/common/Messages.cpp tools/common/Usage.cpp)
  target_include_directories(qktext_win32 PUBLIC tools/common)
  qk_win32_thread_model(qktext_win32)
  add_library(qkdiag_win32 STATIC ${QK_DIAG_SOURCES})
  target_include_directories(qkdiag_win32 PUBLIC tools/common tools/log tools/doctor)
  target_link_libraries(qkdiag_win32 PUBLIC qkcore_win32 qktext_win32)
  qk_win32_thread_model(qkdiag_win32)
  # The library's own Win32 platform, without the logging library's import:
  # doctor must run when qkWrtLog.dll is missing.
  target_sources(qkCaller PRIVATE src/platform/win32_platform.cpp tools/common/NoHostLog.cpp)
  target_link_libraries(qkCaller PRIVATE qkdiag_win32)
  foreach(t e2e_doctor_test e2e_stress_test e2e_logtool_test)
    if(TARGET ${t})
      add_dependencies(${t} qkCaller qkHelperHost)
    endif()
  endforeach()
  if(TARGET e2e_doctor_test)
    target_link_libraries(e2e_doctor_test PRIVATE qkdiag)
  endif()
else()
  target_link_libraries(unit_tests PRIVATE qkdiag)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/logparse_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/logstream_test.cpp PROPERTIES
    COMPILE_DEFINITIONS QK_LOG_FIXTURES="${CMAKE_SOURCE_DIR}/tests/unit/testdata/logs/")
endif()

# The page of `log --html` opened in headless Chromium (the test skips,
# saying so, when no Chromium is installed).
if(NOT WIN32)
  add_executable(log_page tests/log/log_page.cpp)
  target_link_libraries(log_page PRIVATE qkdiag)
  target_include_directories(log_page PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
  add_test(NAME log.html_browser
    COMMAND ${CMAKE_SOURCE_DIR}/tests/log/html_browser_test.sh $<TARGET_FILE:log_page>
      ${CMAKE_SOURCE_DIR}/tests/unit/testdata/logs/multiday.log ${CMAKE_BINARY_DIR}/log-html-test)
  set_tests_properties(log.html_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
