# The log level comes from the service's GLOBAL_SETTINGS_GET answer: level 4 writes the lines;
# no service, or level 0, leaves the pairing service silent.
source "$(dirname "$0")/common.sh"

psc install >/dev/null
install_and_start
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'response_code: SUCCESS'
psc stop >/dev/null
[[ -z "$(pairing_log)" ]] || fail "logged without a service: $(pairing_log | head -3)"

fake_service LOG_LEVEL_NONE
install_and_start
expect_pairing_reply 'command_type: CAMERA_PAIR' 'response_code: ERROR_INVALID_COMMAND'
psc stop >/dev/null
[[ -z "$(pairing_log)" ]] || fail "logged at level 0: $(pairing_log | head -3)"
grep -F 'command_type: GLOBAL_SETTINGS_GET' "$work/service.txt" >/dev/null \
  || fail "the service was not asked"
kill %1
wait %1 2>/dev/null || true

fake_service LOG_LEVEL_DEBUG
install_and_start
expect_pairing_reply 'command_type: CAMERA_PAIR' 'response_code: ERROR_INVALID_COMMAND'
wait_logged "(error) ValidateCamera: invalid wireless camera command"
psc stop >/dev/null
wait_logged "(debug) api pairing command manager destroyed"
# Lines from before the level was known are written by it.
pairing_logged "(info) starting api pairing command manager.." || fail "the start-up lines were lost"
