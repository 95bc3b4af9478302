# Black-box scenarios of the scene, scene-source and input-stream commands: the installed
# OxwService.exe under oxw-sc, driven with oxw-cli and a raw-socket client, in namespaces of their own.
foreach(scenario
    scene-lifecycle
    input-stream-edits
    screen-capture-frames
    hostile-values
    preview-holders
    ipv6-only-holders
    crowded-listeners)
  add_test(NAME commands.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/commands/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios")
  set_tests_properties(commands.${scenario} PROPERTIES LABELS blackbox TIMEOUT 180)
endforeach()
# It times the replies, alone.
set_tests_properties(commands.crowded-listeners PROPERTIES RUN_SERIAL TRUE)

# An input stream's sender among another user's processes, with vcam-probe as the application.
add_test(NAME commands.input-stream-strangers
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/commands/input-stream-strangers.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
    "$<TARGET_FILE:vcam-probe>")
set_tests_properties(commands.input-stream-strangers PROPERTIES LABELS blackbox TIMEOUT 180)
