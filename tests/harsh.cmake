# The camera proxy's black-box scenarios again (but the one that measures frame rates, which
# spoiled frames lower by design), on cameras as harsh as real ones: the scenario
# folder tests/harsh/scenarios holds the simulated cameras with slow SDK calls, handles that go
# stale, a slow first frame, callbacks that outrun their handlers' removal and spoiled live-view
# frames; tests/harsh holds the scenarios of their own (hangs, unplug mid-download, bad JPEGs).
set(harsh_arguments
  "$<TARGET_FILE:oxw_proxy>" "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:camvex-simctl>"
  "$<TARGET_FILE:proxy-frame-probe>" "${CMAKE_CURRENT_LIST_DIR}/harsh/scenarios"
  "${CMAKE_BINARY_DIR}/tools/make-placeholders/pictures")

foreach(scenario
    arguments
    sdk-failure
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
    oversized-command)
  add_test(NAME harsh.proxy.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/proxy/${scenario}.sh"
      ${harsh_arguments})
  set_tests_properties(harsh.proxy.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()

foreach(scenario
    unplug-mid-download
    busy-cycles
    slow-download
    bad-jpegs)
  add_test(NAME harsh.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/harsh/${scenario}.sh"
      ${harsh_arguments})
  set_tests_properties(harsh.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
