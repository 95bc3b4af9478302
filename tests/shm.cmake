# Black-box scenarios of the shared-memory frame channel, played with oxw-cli, each with a fresh
# /dev/shm of its own.
foreach(scenario
    ring-layout
    missing-scene
    resize
    closed-scene)
  add_test(NAME shm.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/shm/${scenario}.sh" "$<TARGET_FILE:oxw-cli>")
  set_tests_properties(shm.${scenario} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()

# Other users racing for scene 0's name while the installed service starts, so scripts/build
# (which installs) comes first; the primary build plays the scene.
add_test(NAME shm.squatters
  COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/shm/squatters.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
    "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
    "$<TARGET_FILE:vcam-probe>")
set_tests_properties(shm.squatters PROPERTIES LABELS blackbox TIMEOUT 120)
