# Command lines other than "proxyId PORT HEADLESS" end the proxy at once, before anything else
# happens; further arguments are ignored.
source "$(dirname "$0")/common.sh"

for arguments in "" "proxyId" "proxyId 1010" "ProxyId 1010 0" "proxyid 1010 0" "proxyId 0 0" \
    "proxyId -1010 0" "proxyId 65536 0" "proxyId 99999999999 0" "proxyId abc 0"; do
  status=0
  # shellcheck disable=SC2086
  timeout 2 "$proxy_exe" $arguments 2>"$work/stderr" || status=$?
  [[ $status == 0 ]] || fail "[$arguments] exited with $status"
  [[ "$(cat "$work/stderr")" == "invalid proxy arguments" ]] || fail "[$arguments] said: $(cat "$work/stderr")"
  nothing_listens
done
[[ ! -e "$CAMVEX_SIM_JOURNAL" ]] || fail "the camera SDK was started"
! logged "camvex" || fail "a refused proxy went on"

# A port with leading blanks and trailing text is read like a number; an extra argument is ignored.
start_proxy " 1010x" 7 extra
wait_logged "headless mode enabled"
wait_logged "starting oxw proxy (1010)"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
