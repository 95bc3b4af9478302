# An unplug while a live-view download is under way fails that download: the service hears of the
# disconnection and the stream stops; plugged in again, the camera has a new handle, its session
# is opened anew and it streams live again on the channel it is given, with no call on the stale handle.
source "$(dirname "$0")/common.sh"

"$cli" listen Command --count 1 >"$work/command" &
service=$!
wait_listening 1001
start_proxy
stream_usb_camera 30
wait_logged "HandlePropertyEvent: evf was internally started"
sleep 1.5
"$simctl" delay '#0' CvxFetchLiveViewImage 1500 1
sleep 0.3
"$simctl" unplug '#0'
unplugged=$(now_ms)
wait "$service" || fail "the Command channel got nothing"
[[ "$(cat "$work/command")" == *'event: DISCONNECTED model_name: "Norva Oxa R8" serial_number: "083021000123"'* ]] ||
  fail "the service got $(cat "$work/command")"
wait_logged "HandleStateEvent: camera disconnected"
sleep 2
grep -F '"call":"CvxFetchLiveViewImage"' "$CAMVEX_SIM_JOURNAL" | grep -F '"result":128' >/dev/null ||
  fail "the download under way did not fail with CVX_ERR_DEVICE_NOT_FOUND"
grep -F '"delay":"CvxFetchLiveViewImage"' "$CAMVEX_SIM_JOURNAL" | grep -F '"ended":"unplugged"' >/dev/null ||
  fail "the download did not end with the unplug"
# A disconnected camera's stream stops: the service shows its own no-device picture.
[[ -z "$(frames_from $((unplugged + 500)))" ]] || fail "frames after the unplug"

# A streaming channel serves one peer: the camera's new stream goes to a new channel, as the
# service gives it on the camera's return.
"$simctl" plug '#0'
reopened_at=$(($(wc -l <"$CAMVEX_SIM_JOURNAL") + 1))
mv "$work/frames" "$work/frames.before"
"$probe" 1051 20 >"$work/frames" &
wait_listening 1051
expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1051 $usb_camera" 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_PREVIEW $usb_camera" 'response_code: SUCCESS'
reopened=$(now_ms)
wait_logged_times "HandlePropertyEvent: evf was internally started" 2
sleep 4
expect_live_frames_from $((reopened + 3000)) "after the replug"
[[ "$(frames_from $((reopened + 3000)) | awk '{ print $1 "x" $2 }' | sort -u)" == 1920x1080 ]] ||
  fail "frame sizes after the replug"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 3
expect_no_stale_calls_after "$reopened_at"
