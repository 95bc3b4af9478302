# Black-box scenarios of the Stream Deck plug-in program, played by streamdeck-probe with oxw-cli as
# the service, each in namespaces of its own.
foreach(scenario
    command-line
    events
    close
    drop
    no-listener
    package
    start
    key-up
    keys
    lists
    silent-service
    trickling-service
    flood)
  add_test(NAME streamdeck.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/streamdeck/${scenario}.sh"
      "$<TARGET_FILE:streamdeck-probe>" "$<TARGET_FILE:streamdeck_plugin>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_BINARY_DIR}/src/streamdeck/images"
      "${CMAKE_SOURCE_DIR}/src/streamdeck/manifest.json")
  set_tests_properties(streamdeck.${scenario} PROPERTIES LABELS blackbox TIMEOUT 90)
endforeach()

# With the installed service under oxw-sc, so scripts/build (which installs) comes first.
add_test(NAME streamdeck.service
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/streamdeck/service.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>" "$<TARGET_FILE:oxw-cli>"
    "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios" "$<TARGET_FILE:streamdeck-probe>")
set_tests_properties(streamdeck.service PROPERTIES LABELS blackbox TIMEOUT 120)
