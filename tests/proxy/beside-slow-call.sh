# A request on a connection made beside one whose SDK call takes longer than a peer's time limit
# is answered after it: the proxy's pid comes, though its answer waited for the slow one's.
source "$(dirname "$0")/common.sh"

start_proxy
expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
# The next property read, the first of the settings request, takes 12 s: longer than the 10 s a
# peer has to send its request.
"$simctl" delay '#0' CvxReadProperty 12000 1

# Both connections are the proxy's to read before the slow request arrives.
exec {slow}<>"/dev/tcp/127.0.0.1/$port"
exec {beside}<>"/dev/tcp/127.0.0.1/$port"
"$cli" send "$port" "command_type: CAMERA_GET_SETTINGS $usb_camera" --fd "$slow" >"$work/slow-reply" &
slow_sender=$!
wait_logged "APIProxyCommandManager::Callback: CAMERA_GET_SETTINGS"
"$cli" send "$port" 'command_type: PROXY_GET_PID' --fd "$beside" >"$work/reply" || true
exec {beside}>&-
wait "$slow_sender" || true
exec {slow}>&-

[[ "$(cat "$work/slow-reply")" == 'response_code: SUCCESS '* ]] ||
  fail "settings reply: $(cat "$work/slow-reply")"
grep -F '"delay":"CvxReadProperty"' "$CAMVEX_SIM_JOURNAL" | grep -E '"ms":[0-9]{5}' >/dev/null ||
  fail "no property read of the settings request took longer than a peer's time"
[[ "$(cat "$work/reply")" == "response_code: SUCCESS proxies { host_pid: $proxy_pid }" ]] ||
  fail "pid reply beside the slow call: [$(cat "$work/reply")]"

expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
