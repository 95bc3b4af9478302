# Black-box scenarios of the detector program OxwUPNPSV.exe, installed, with the real pairing
# service that starts it.
add_test(NAME detector-program.entry
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/detector-program/entry.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE_DIR:oxw-named>")
set_tests_properties(detector-program.entry PROPERTIES LABELS blackbox TIMEOUT 120)
