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
wait_nonempty "$OXW_DETECTOR_STUB/ended"
