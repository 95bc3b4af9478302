# Black-box scenarios of the DirectShow virtual camera: the filter builds registered with the
# regsvr32 stand-in and played by vcam-probe, with oxw-cli playing the service and its scenes,
# each in namespaces of its own.
foreach(scenario
    registration
    probe-scene
    silent-service)
  add_test(NAME dshow.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/dshow/${scenario}.sh"
      "$<TARGET_FILE:regsvr32>" "$<TARGET_FILE:vcam-probe>" "$<TARGET_FILE:oxw-cli>"
      "$<TARGET_FILE_DIR:oxa-webcam-utility-filter6-x64>")
  set_tests_properties(dshow.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()

# The main road through the installed service, so scripts/build (which installs) comes first.
add_test(NAME dshow.main-road
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/dshow/main-road.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
    "$<TARGET_FILE:vcam-probe>")
set_tests_properties(dshow.main-road PROPERTIES LABELS blackbox TIMEOUT 120)

# Three applications on the primary build beside a camera command that hangs for 30 s.
add_test(NAME dshow.hung-camera-probes
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/dshow/hung-camera-probes.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
    "$<TARGET_FILE:vcam-probe>" "$<TARGET_FILE:camvex-simctl>")
set_tests_properties(dshow.hung-camera-probes PROPERTIES LABELS blackbox TIMEOUT 120)
