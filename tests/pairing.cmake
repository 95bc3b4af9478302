# Black-box scenarios of the pairing service: the installed OxwPairingService.exe under the
# service control manager stand-in, a scripted detector in place of OxwUPNPSV.exe, oxw-cli
# playing the service and the user interface, each in namespaces of its own.
add_executable(detector-stub "${CMAKE_CURRENT_LIST_DIR}/pairing/detector-stub.cpp")
target_link_libraries(detector-stub PRIVATE oxw_mailslot oxw_sync)
add_executable(slot-forger "${CMAKE_CURRENT_LIST_DIR}/pairing/slot-forger.cpp")
target_link_libraries(slot-forger PRIVATE oxw_mailslot oxw_sync)
# One scenario: the script tests/pairing/<script>.sh as the test <name>, with the mode it takes
# as its last argument, if any.
function(pairing_scenario name script timeout)
  add_test(NAME pairing.${name}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pairing/${script}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:detector-stub>" "$<TARGET_FILE_DIR:oxw-mailslot>"
      "$<TARGET_FILE:simcam>" "$<TARGET_FILE:simcam-ctl>" ${ARGN})
  set_tests_properties(pairing.${name} PROPERTIES LABELS blackbox TIMEOUT ${timeout})
endfunction()
foreach(scenario
    start-stop
    camera-texts
    commands
    history
    log-level
    firewall
    silent-bridge
    taken-port
    detector-end
    wifi)
  pairing_scenario(${scenario} ${scenario} 120)
endforeach()
# A hostile peer beside a real camera: slow description servers at many addresses, a NOTIFY
# flood, one address on many ports, the camera's UDN announced from another address.
foreach(mode slow flood ports shadow)
  pairing_scenario(hostile-peer-${mode} hostile-peer 180 ${mode})
endforeach()
# Another local user beside the real detector: forged slot messages, after an entry that is no
# message in the detector's command slot, a sparse file of 64 GiB or a folder.
foreach(mode sparse folder)
  pairing_scenario(forgery-${mode} forgery 120 ${mode})
endforeach()
# Another local user plants what costs root's messages in the detector's command slot while its
# reader is held: the next writers' temporary names, 12,000 folders named as messages, 8,000
# messages, or 1,000 messages and 50,000 writers' temporary names.
foreach(mode next-writers folders messages temporaries)
  pairing_scenario(planted-slot-${mode} planted-slot 120 ${mode})
endforeach()
# Another local user's messages ahead of the pairing service's command in the real detector's
# command slot.
pairing_scenario(command-backlog command-backlog 120)
# Another local user makes the slots' root folder, or the pairing service's event slot, first.
foreach(mode root slot)
  pairing_scenario(squatter-${mode} squatter 120 ${mode})
endforeach()
