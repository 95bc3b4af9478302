# Black-box scenarios of the Media Foundation media source, played by frameserver-probe against
# oxw-cli as the service, each in namespaces of its own.
foreach(scenario
    running-scene
    no-service
    silent-service)
  add_test(NAME mediasource.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/mediasource/${scenario}.sh"
      "$<TARGET_FILE:oxw-cli>" "$<TARGET_FILE:frameserver-probe>")
  set_tests_properties(mediasource.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120
    ENVIRONMENT "OXW_ROOT=${CMAKE_INSTALL_PREFIX}")
endforeach()
