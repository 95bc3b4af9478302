# Unplugging the streaming camera, plugging it back and opening it again, twenty times over with the
# frame probe as receiver: the proxy answers after every round and still ends on SERVICE_SHUTDOWN.
source "$(dirname "$0")/common.sh"

# Waits until the line has been logged the number of times given.
wait_logged_times() {
  for _ in $(seq 1000); do
    (($(proxy_log | grep -cF -- "$1") >= $2)) && return 0
    sleep 0.01
  done
  fail "logged fewer than $2 times: $1"
}

# A sanitized proxy answers several times slower (tests/lib.sh).
answer_within=$(scaled 1)

"$probe" 1050 85 >"$work/frames" &
probe_pid=$!
wait_listening 1050
start_proxy
for round in $(seq 20); do
  expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
  expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1050 $usb_camera" 'response_code: SUCCESS'
  expect_reply "command_type: CAMERA_START_PREVIEW $usb_camera" 'response_code: SUCCESS'
  wait_logged_times "HandlePropertyEvent: evf was internally started" "$round"
  "$simctl" unplug '#0'
  wait_logged_times "HandleStateEvent: camera disconnected" "$round"
  "$simctl" plug '#0'
  started=$EPOCHREALTIME
  expect_reply 'command_type: PROXY_GET_PID' 'response_code: SUCCESS'
  awk -v a="$started" -v b="$EPOCHREALTIME" -v limit="$answer_within" \
    'BEGIN { exit !(b - a < limit) }' ||
    fail "round $round: the proxy took longer than $answer_within s to answer"
done
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
