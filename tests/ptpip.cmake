# Black-box scenarios of the PTP/IP transport: ptpip-probe drives OxwPTPIP.dll through its exports
# against simcam on 127.0.0.x (or over a veth the scenario makes), each in namespaces of its own.
set(ptpip_arguments "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" "$<TARGET_FILE:ptpip-probe>")
foreach(scenario dialects faults events veth-refused)
  add_test(NAME ptpip.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/ptpip/${scenario}.sh" ${ptpip_arguments})
  set_tests_properties(ptpip.${scenario} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()
# A camera that answers after the library's 30 s wait: the transaction fails, nothing hangs.
add_test(NAME ptpip.slow-answer
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/ptpip/slow-answer.sh" ${ptpip_arguments})
set_tests_properties(ptpip.slow-answer PROPERTIES LABELS "blackbox;slow" TIMEOUT 120)
# An SDK client's failed transactions on a paired camera's channel, through the real detector and
# pairing service (the pairing scenarios' setting).
add_test(NAME ptpip.camera-channel
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/ptpip/camera-channel.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
    "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" "$<TARGET_FILE:wl-client>")
set_tests_properties(ptpip.camera-channel PROPERTIES LABELS blackbox TIMEOUT 120)
