# Black-box scenarios of the service: the installed OxwService.exe under the service control
# manager stand-in (oxw-sc), with oxw-cli playing its clients, each in namespaces of its own. They
# run the installed tree, so scripts/build (which installs) comes first.
foreach(scenario
    start-stop
    shutdown-command
    sdk-failure
    without-manager
    install
    dispatcher
    settings
    legacy
    kill-switch
    silent-clients
    request-burst
    request-burst-camera
    request-spread
    device-events
    sigterm
    stray-proxies
    stream-deck
    stream-request
    stream-request-ids
    stream-request-churn
    numbered-instance
    scene-clients
    hostile-clients
    data-folder-links
    stop-silent-clients
    taken-command-port
    squatted-section
    full-shm)
  add_test(NAME service.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios")
  set_tests_properties(service.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
# The same with camvex-simctl, which plugs the camera in while the scenario runs.
add_test(NAME service.request-spread-camera
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service/request-spread-camera.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
    "$<TARGET_FILE:camvex-simctl>")
set_tests_properties(service.request-spread-camera PROPERTIES LABELS blackbox TIMEOUT 120)

# The service's camera proxies against the installed OxwProxy.exe, alone in namespaces of its own.
add_executable(service-proxy-tests "${CMAKE_CURRENT_LIST_DIR}/service/ProxyManager_test.cpp")
target_link_libraries(service-proxy-tests PRIVATE oxw_service_runtime GTest::gtest)
add_test(NAME service.proxies
  COMMAND "${OXW_ISOLATED}" "$<TARGET_FILE:service-proxy-tests>"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios")
set_tests_properties(service.proxies PROPERTIES LABELS blackbox TIMEOUT 120)
# A thousand requests, each destroyed after its App streamer's turn: minutes rather than seconds.
set_tests_properties(service.stream-request-churn PROPERTIES TIMEOUT 400)
