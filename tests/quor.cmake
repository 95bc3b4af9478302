# Black-box scenarios of the compositor, played with quor-render on files, each in namespaces of
# its own like every black-box test.
foreach(scenario
    orientation-and-blend
    png-and-colour-map)
  add_test(NAME quor.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/quor/${scenario}.sh"
      "$<TARGET_FILE:quor-render>")
  set_tests_properties(quor.${scenario} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()
