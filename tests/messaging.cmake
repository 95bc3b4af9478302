# Black-box scenarios of the loopback channels, played with oxw-cli on the fixed ports, each in
# namespaces of its own.
foreach(scenario
    request-reply
    reply-by-port
    requests-in-turn
    invalid-utf8
    no-listener
    streaming)
  add_test(NAME messaging.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/messaging/${scenario}.sh"
      "$<TARGET_FILE:oxw-cli>")
  set_tests_properties(messaging.${scenario} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()
