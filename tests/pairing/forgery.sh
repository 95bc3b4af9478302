# Only the detector's user (or root) speaks on the event slot, and only the service's on the
# detector's command slot: another local user can neither forge a connection nor a pairing.
source "$(dirname "$0")/common.sh"

fake_service
install_and_start
wait_nonempty "$OXW_DETECTOR_STUB/mutex"
wait_logged "OxwWiFiPairing::Initialize"
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
as_nobody "$mailslot" write "$event_slot" 'Connected,Evil,66:66:66:66:66:66,10.66.0.1' \
  2>"$work/nobody.txt" && fail "another user wrote to the event slot"
grep -F 'write failed with 5' "$work/nobody.txt" >/dev/null || fail "$(cat "$work/nobody.txt")"
as_nobody "$mailslot" write "$command_slot" 'Connect,66:66:66:66:66:66' \
  2>"$work/nobody.txt" && fail "another user wrote to the command slot"
grep -F 'write failed with 5' "$work/nobody.txt" >/dev/null || fail "$(cat "$work/nobody.txt")"

detector_says 'Complete'
wait_logged "mail slot message: Complete"
! grep -F Evil "$work/service.txt" >/dev/null || fail "a forged connection reached the service"
[[ ! -e "$OXW_DETECTOR_STUB/commands" ]] || fail "a forged command: $(cat "$OXW_DETECTOR_STUB/commands")"
reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_HISTORY')"
[[ "$reply" != *Evil* ]] || fail "a forged camera was paired"
