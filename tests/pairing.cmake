# Black-box scenarios of the pairing service: the installed OxwPairingService.exe under the
# service control manager stand-in, a scripted detector in place of OxwUPNPSV.exe, oxw-cli
# playing the service and the user interface, each in namespaces of its own.
add_executable(detector-stub "${CMAKE_CURRENT_LIST_DIR}/pairing/detector-stub.cpp")
target_link_libraries(detector-stub PRIVATE oxw_mailslot oxw_sync)
add_executable(slot-forger "${CMAKE_CURRENT_LIST_DIR}/pairing/slot-forger.cpp")
target_link_libraries(slot-forger PRIVATE oxw_mailslot oxw_sync)
foreach(scenario
    start-stop
    camera-texts
    commands
    history
    log-level
    firewall
    silent-bridge
    taken-port
    wifi)
  add_test(NAME pairing.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/pairing/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
      "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>")
  set_tests_properties(pairing.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
# A hostile peer beside a real camera: slow description servers at many addresses, a NOTIFY
# flood, one address on many ports, the camera's UDN announced from another address.
foreach(mode slow flood ports shadow)
  add_test(NAME pairing.hostile-peer-${mode}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/pairing/hostile-peer.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
      "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" ${mode})
  set_tests_properties(pairing.hostile-peer-${mode} PROPERTIES LABELS blackbox TIMEOUT 180)
endforeach()
# Another local user beside the real detector: forged slot messages, after an entry that is no
# message in the detector's command slot, a sparse file of 64 GiB or a folder.
foreach(mode sparse folder)
  add_test(NAME pairing.forgery-${mode}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/pairing/forgery.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
      "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" ${mode})
  set_tests_properties(pairing.forgery-${mode} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
# Another local user makes the slots' root folder, or the pairing service's event slot, first.
foreach(mode root slot)
  add_test(NAME pairing.squatter-${mode}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/pairing/squatter.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
      "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" ${mode})
  set_tests_properties(pairing.squatter-${mode} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
