# A camera busy before its first frame streams the busy picture at the picture's size; when it is
# free again it says so with an event, and keeps the picture until its session is opened anew;
# then it streams live, and busy again while streaming it shows the picture at the stream's size.
source "$(dirname "$0")/common.sh"

start_proxy
# The camera turns busy once its live view is on (a busy camera delivers no events, so turned
# busy sooner its live view would never start) and well before its first frame.
"$simctl" first_frame '#0' 4000
stream_usb_camera 40
wait_logged "HandlePropertyEvent: evf was internally started"
"$simctl" busy '#0' on
busy=$(now_ms)
"$simctl" first_frame '#0' 500
wait_logged "SetStatus: CVX_ERR_DEVICE_BUSY or CVX_ERR_COMM_PORT_IS_IN_USE"
sleep 2
expect_status_picture_from $((busy + 1000)) 1280x720 "busy before the first frame"

"$simctl" busy '#0' off
free=$(now_ms)
sleep 1.5
grep -F '"event":"state"' "$CAMVEX_SIM_JOURNAL" | grep -F '"event":770,' >/dev/null ||
  fail "no busy-change event"
expect_status_picture_from "$free" 1280x720 "free, before the session is opened again"

expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1050 $usb_camera" 'response_code: SUCCESS'
reopened=$(now_ms)
wait_logged "HandlePropertyEvent: evf was internally started"
sleep 4
expect_live_frames_from $((reopened + 3000)) "opened again"

"$simctl" busy '#0' on
busy=$(now_ms)
sleep 2.5
expect_status_picture_from $((busy + 1500)) 1920x1080 "busy while streaming"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 3
