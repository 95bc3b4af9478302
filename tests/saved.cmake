# Black-box scenarios of the saved data, the Stream Deck push and the usage statistics: the
# installed OxwService.exe under oxw-sc with oxw-cli playing the pairing service, the Stream Deck
# plug-in and the virtual cameras, each in namespaces of its own. They run the installed tree, so
# scripts/build (which installs) comes first.
foreach(scenario
    clear-all
    bad-files
    load
    confirmed
    stream-deck-push
    stream-deck-headless
    statistics
    link-reads
    stream-save-kills
    retyped
    unwritable)
  add_test(NAME saved.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/saved/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "${CMAKE_SOURCE_DIR}/proto")
  set_tests_properties(saved.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
