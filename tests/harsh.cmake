# The camera and proxy black-box scenarios again, on cameras as harsh as real ones: the scenario
# folder tests/harsh/scenarios holds the simulated cameras with slow SDK calls, handles that go
# stale, a slow first frame, callbacks that outrun their handlers' removal and spoiled live-view
# frames; tests/harsh holds scenarios of its own (an unplug mid-download, busy cameras, slow
# downloads, bad JPEGs, value lists that change, a session request that hangs).
set(harsh_arguments
  "$<TARGET_FILE:oxw_proxy>" "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:camvex-simctl>"
  "$<TARGET_FILE:proxy-frame-probe>" "${CMAKE_CURRENT_LIST_DIR}/harsh/scenarios"
  "${CMAKE_BINARY_DIR}/tools/make-placeholders/pictures")

# Every scenario of tests/proxy, but the two that time what they measure (frame rates, the
# parent's replies under a flood of strangers), which run once, alone.
file(GLOB proxy_scenarios CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/proxy/*.sh")
list(FILTER proxy_scenarios EXCLUDE REGEX "/(common|stream-usb|stranger-flood)\\.sh$")
foreach(script ${proxy_scenarios})
  get_filename_component(scenario "${script}" NAME_WE)
  add_test(NAME harsh.proxy.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${script}" ${harsh_arguments})
  set_tests_properties(harsh.proxy.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()

# The service's camera scenarios, its proxies on the harsh cameras.
file(GLOB service_camera_scenarios CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/service-cameras/*.sh" "${CMAKE_CURRENT_LIST_DIR}/camera-commands/*.sh")
# The frame-channel flood times the first frame from the camera's first picture, which a harsh
# camera may spoil. The scenarios of other users on a proxy's ports run a case each, on the plain
# camera, as do the busy camera's back-off cases, whose waits are the same on any camera.
list(FILTER service_camera_scenarios EXCLUDE REGEX
  "/(common|frame-channel-flood|held-proxy-port|proxy-port-strangers|busy-camera-backoff)\\.sh$")
foreach(script ${service_camera_scenarios})
  get_filename_component(scenario "${script}" NAME_WE)
  get_filename_component(area "${script}" DIRECTORY)
  get_filename_component(area "${area}" NAME)
  add_test(NAME harsh.${area}.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${script}"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_CURRENT_LIST_DIR}/harsh/scenarios"
      "$<TARGET_FILE:camvex-simctl>")
  set_tests_properties(harsh.${area}.${scenario} PROPERTIES LABELS blackbox TIMEOUT 180)
endforeach()

foreach(scenario
    unplug-mid-download
    busy-cycles
    slow-download
    bad-jpegs
    changing-values)
  add_test(NAME harsh.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/harsh/${scenario}.sh"
      ${harsh_arguments})
  set_tests_properties(harsh.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()

# The service's watch over a proxy whose session call is slow or hangs, against the installed
# OxwProxy.exe, alone in namespaces of its own.
add_executable(harsh-session-tests "${CMAKE_CURRENT_LIST_DIR}/harsh/SessionHang_test.cpp")
target_link_libraries(harsh-session-tests PRIVATE oxw_service_runtime GTest::gtest)
add_test(NAME harsh.session-hang
  COMMAND "${OXW_ISOLATED}" "$<TARGET_FILE:harsh-session-tests>"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}")
set_tests_properties(harsh.session-hang PROPERTIES LABELS blackbox TIMEOUT 120)
