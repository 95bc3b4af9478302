# An unplugged camera is reported to the service's Command channel as DISCONNECTED, also while the
# proxy runs headless.
source "$(dirname "$0")/common.sh"

for headless in 0 1; do
  "$cli" listen Command --count 1 >"$work/command" &
  service=$!
  wait_listening 1001
  start_proxy "$port" "$headless"
  stream_usb_camera 5
  wait_logged "HandlePropertyEvent: evf was internally started"
  "$simctl" unplug '#0'
  wait "$service" || fail "the Command channel got nothing"
  [[ "$(cat "$work/command")" == 'command_type: CAMERA_EVENT cameras { event: DISCONNECTED model_name: "Norva Oxa R8" serial_number: "083021000123" }' ]] ||
    fail "headless $headless: the service got $(cat "$work/command")"
  wait_logged "HandleStateEvent: camera disconnected"
  expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
  expect_exit_within 2
  "$simctl" plug '#0'
  kill "$probe_pid" 2>/dev/null || true; wait "$probe_pid" 2>/dev/null || true
done
