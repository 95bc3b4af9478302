# Black-box scenarios of the camera proxy: OxwProxy on the simulated camera SDK, with oxw-cli and
# the frame probe playing the service and the user interface, each in namespaces of its own.
add_executable(proxy-frame-probe "${CMAKE_CURRENT_LIST_DIR}/proxy/FrameProbe.cpp")
target_link_libraries(proxy-frame-probe PRIVATE oxw_common camvex_sim)
set_target_properties(proxy-frame-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${OXW_TOOL_DIR}")

foreach(scenario
    arguments
    sdk-failure
    stream-usb
    sigterm
    unplug
    busy
    wifi
    settings
    open-sessions
    silent-peers
    stalled-receiver
    replug-cycles
    bad-port
    oversized-command
    taken-port
    parent-killed
    stranger-flood
    beside-slow-call)
  add_test(NAME proxy.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/proxy/${scenario}.sh"
      "$<TARGET_FILE:oxw_proxy>" "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:camvex-simctl>"
      "$<TARGET_FILE:proxy-frame-probe>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "${CMAKE_BINARY_DIR}/tools/make-placeholders/pictures")
  set_tests_properties(proxy.${scenario} PROPERTIES LABELS blackbox TIMEOUT 90)
endforeach()

# The streaming scenario measures frame rates, so no other test may take its processor time.
set_tests_properties(proxy.stream-usb PROPERTIES RUN_SERIAL TRUE)
# The flood's bound on the parent's replies holds for a machine the scenario has to itself.
set_tests_properties(proxy.stranger-flood PROPERTIES RUN_SERIAL TRUE)
