# A frame receiver that accepts and never reads holds up no command and no shutdown: with the
# stream stalled, the proxy still answers at once and ends within 2 s of SERVICE_SHUTDOWN or
# SIGTERM. So does one that has also stopped accepting, whose full queue leaves every reconnect
# of the stream waiting on its handshake, with the preview running or not.
source "$(dirname "$0")/common.sh"
# A request's answer with the stream stalled, scaled for a sanitizer build (tests/lib.sh).
answer_within=$(scaled 1)

for run in "stall shutdown preview" "stall sigterm preview" "backlog shutdown preview" \
  "backlog shutdown no-preview"; do
  read -r mode ending preview <<<"$run"
  "$probe" 1050 60 "$mode" &
  probe_pid=$!
  wait_listening 1050
  start_proxy
  expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
  expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1050 $usb_camera" 'response_code: SUCCESS'
  if [[ $preview == preview ]]; then
    expect_reply "command_type: CAMERA_START_PREVIEW $usb_camera" 'response_code: SUCCESS'
  fi
  wait_logged "HandlePropertyEvent: evf was internally started"
  # Frames of several MiB fill the receiver's buffers within a few frames; the stream then
  # gives the connection up and connects anew.
  sleep 1.5
  started=$EPOCHREALTIME
  expect_reply 'command_type: PROXY_GET_PID' 'response_code: SUCCESS'
  awk -v a="$started" -v b="$EPOCHREALTIME" -v limit="$answer_within" 'BEGIN { exit !(b - a < limit) }' ||
    fail "$run: a request took longer than $answer_within s with the receiver stalled"
  if [[ $ending == shutdown ]]; then
    expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
  else
    kill -TERM "$proxy_pid"
  fi
  expect_exit_within 2
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
done
