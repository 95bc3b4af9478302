# Another program listens on the PairingCommand port before the service starts: the service says
# so in one error line and stops with WinSock's "address already in use" as its exit code,
# rather than running on without a channel while the other program answers the commands.
source "$(dirname "$0")/common.sh"

fake_service
"$cli" listen 1003 --reply 'response_code: SUCCESS' >"$work/squatter.txt" &
wait_listening 1003
psc install >/dev/null || fail "install"
psc start >/dev/null || fail "start"
wait_stopped
expect_equal "$(query WIN32_EXIT_CODE)" 10048
wait_logged "(info) oxw pairing service done"
expect_equal "$(pairing_log | grep -F '(error)')" \
  "(error) StartListening: unable to listen on the pairing command channel"
# The detector it started ends with it: it sees the shutdown mutex released, or, when it starts
# after the service has already gone, finds no mutex and stops at once.
detector_ended() {
  [[ -s "$OXW_DETECTOR_STUB/ended" || "$(cat "$OXW_DETECTOR_STUB/mutex" 2>/dev/null)" == missing ]]
}
for _ in $(seq 1000); do
  detector_ended && break
  sleep 0.01
done
detector_ended || fail "the detector outlived the service: $(cat "$OXW_DETECTOR_STUB/mutex" 2>/dev/null)"
