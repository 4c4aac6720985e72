# The test-only build of the library for the stress test: qkRN_diag.dll is
# qkRN.dll with its platform layer counting the registry keys and files it
# holds open, and one more export (qkDiagOpenHandles) that reports the
# counts. Only e2e_stress_test loads it; the shipped qkRN.dll is unchanged.
if(WIN32)
  # Its export table: the library's, plus the diagnostics export. Made
  # again whenever the library's .def changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def)
  file(READ ${CMAKE_SOURCE_DIR}/src/qkRN/qkRN.def _qk_diag_def)
  string(REPLACE "LIBRARY qkRN.dll" "LIBRARY qkRN_diag.dll" _qk_diag_def "${_qk_diag_def}")
  string(APPEND _qk_diag_def "\n  qkDiagOpenHandles = qkDiagOpenHandles@8 @100\n")
  file(WRITE ${CMAKE_BINARY_DIR}/qkRN_diag.def.new "${_qk_diag_def}")
  configure_file(${CMAKE_BINARY_DIR}/qkRN_diag.def.new ${CMAKE_BINARY_DIR}/qkRN_diag.def COPYONLY)

  qk_library_dll(qkRN_diag ${CMAKE_BINARY_DIR}/qkRN_diag.def
    ${CMAKE_SOURCE_DIR}/src/platform/win32_diagnostics.cpp)
  target_compile_definitions(qkRN_diag PRIVATE QK_DIAGNOSTICS)

  if(TARGET e2e_stress_test)
    add_dependencies(e2e_stress_test qkRN_diag)
  endif()
endif()
