# A camera command that hangs in the SDK holds the Command channel for longer than a stream
# request lives without a keep-alive; the keep-alives that arrive meanwhile still count, so the
# request outlives the hang.
source "$(dirname "$0")/common.sh"

install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"
# The hang comes after the connection's stream start, which would catch it otherwise.
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
host='stream_requests { host_pid: 4242 host_description: "Zoom.exe" }'
expect_reply "command_type: STREAM_REQUEST_CREATE $host" 'response_code: SUCCESS'

camera='cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" }'
"$simctl" delay '#0' CvxReadProperty hang || fail "the hang was not set"
# Nothing but the command below meets the hang.
timeout 5 "$cli" send 1001 'command_type: STREAM_REQUEST_GET_ALL_LIST' | grep -qF 'host_pid: 4242' ||
  fail "a request before the hung command was not answered"
send "command_type: CAMERA_GET_SETTINGS $camera" >"$work/settings" &
settings=$!
wait_logged "APICommandManager::Callback: CAMERA_GET_SETTINGS"
# A keep-alive a second for fifteen seconds, each waiting for its own reply.
keepalives=()
for _ in $(seq 15); do
  send "command_type: SERVICE_LOG_MESSAGE log_message: \"alive\" $host" >/dev/null &
  keepalives+=($!)
  sleep 1
done
# Held all along: the command still waits for the camera.
kill -0 "$settings" 2>/dev/null || fail "the command did not wait for the hung camera: $(cat "$work/settings")"
"$simctl" delay '#0' CvxReadProperty 0 || fail "the hang was not ended"
wait "$settings" || true
# A call did hang until it was cleared, so the Command channel was held meanwhile.
for _ in $(seq 500); do
  grep -F '"delay":"CvxReadProperty"' "$CAMVEX_SIM_JOURNAL" | grep -qF '"ended":"cleared"' && break
  sleep 0.01
done
grep -F '"delay":"CvxReadProperty"' "$CAMVEX_SIM_JOURNAL" | grep -qF '"ended":"cleared"' ||
  fail "no camera call hung"
for keepalive in "${keepalives[@]}"; do wait "$keepalive" || true; done
expect_reply 'command_type: STREAM_REQUEST_GET_ALL_LIST' 'host_pid: 4242'
logged "StreamRequestEvent::Send: got a stream request time out event" &&
  fail "the request timed out behind the hung camera"
expect_equal "$(query STATE)" RUNNING
