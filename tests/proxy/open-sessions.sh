# Several USB cameras waiting: one session request opens the first and tells by the number of
# camera entries how many were waiting; the next request opens the next one still waiting, also
# when it asks for a kind that enumerates nothing new; with none left the request fails.
source "$(dirname "$0")/common.sh"

cat >"$CAMVEX_SIM" <<'JSON'
{"cameras": [
  {"model": "Norva Oxa R8", "serial": "A1", "full": [640, 360], "low": [640, 360], "fps": 5},
  {"model": "Norva Oxa R8", "serial": "A2", "full": [640, 360], "low": [640, 360], "fps": 5},
  {"model": "Norva Oxa R6", "serial": "B1", "full": [640, 360], "low": [640, 360], "fps": 5}
]}
JSON
start_proxy
open_usb='command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }'
send_for_reply "$open_usb"
[[ "$reply" == 'response_code: SUCCESS cameras { connection_type: USB model_name: "Norva Oxa R8" serial_number: "A1" '*' } cameras { } cameras { }' ]] ||
  fail "first request: $reply"
wait_logged "OpenCameraSession: session opened - Norva Oxa R8 (A1)"
# The waiting cameras are not opened a second time by the next enumeration.
[[ "$(journal_calls CvxBeginSession | wc -l)" == 3 ]] || fail "sessions begun: $(journal_calls CvxBeginSession)"

send_for_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: CAPTURE_DEVICE }'
[[ "$reply" == 'response_code: SUCCESS cameras { connection_type: USB model_name: "Norva Oxa R8" serial_number: "A2" '*' } cameras { }' ]] ||
  fail "second request: $reply"
send_for_reply "$open_usb"
[[ "$reply" == 'response_code: SUCCESS cameras { connection_type: USB model_name: "Norva Oxa R6" serial_number: "B1" '*' }' ]] ||
  fail "third request: $reply"
[[ "$(journal_calls CvxBeginSession | wc -l)" == 3 ]] || fail "sessions begun: $(journal_calls CvxBeginSession)"
expect_reply "$open_usb" 'response_code: ERROR'
wait_logged "OpenCameraSession: unable to open camera session"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
[[ "$(journal_calls CvxEndSession | wc -l)" == 3 ]] || fail "sessions ended: $(journal_calls CvxEndSession)"
