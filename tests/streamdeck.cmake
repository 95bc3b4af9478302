# Black-box scenarios of the Stream Deck plug-in program, played by streamdeck-probe, each in
# namespaces of its own.
foreach(scenario
    command-line
    events
    close
    drop
    no-listener
    package)
  add_test(NAME streamdeck.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/streamdeck/${scenario}.sh"
      "$<TARGET_FILE:streamdeck-probe>" "$<TARGET_FILE:streamdeck_plugin>"
      "${CMAKE_SOURCE_DIR}/src/streamdeck/manifest.json")
  set_tests_properties(streamdeck.${scenario} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()
