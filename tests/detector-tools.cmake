# The stand-in tools that scenarios use to play an administrator and logged-on users: oxw-reg on
# the registry, oxw-sessions on the terminal-services sessions, each against a fresh root.
add_test(NAME detector-tools.registry-and-sessions
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/detector-tools/registry-and-sessions.sh"
    "$<TARGET_FILE:oxw-reg>" "$<TARGET_FILE:oxw-sessions>")
set_tests_properties(detector-tools.registry-and-sessions PROPERTIES LABELS blackbox TIMEOUT 60)
