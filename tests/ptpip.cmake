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
