# Camera settings: read in type order with their texts, a request with one valid and one refused
# value, the save file written and applied again when the camera opens in a new proxy, and a burst
# of changes at the camera reported once on the CameraEvent channel.
source "$(dirname "$0")/common.sh"

"$cli" listen CameraEvent >"$work/events" &
wait_listening 1004
start_proxy
stream_usb_camera 30
wait_logged "HandlePropertyEvent: evf was internally started"

send_for_reply "command_type: CAMERA_GET_SETTINGS $usb_camera"
[[ "$reply" == 'response_code: SUCCESS cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" camera_settings { type: AV available: true current_value: 32 valid_values: 24 valid_values: 27 valid_values: 29 valid_values: 32 valid_values: 35 valid_values: 37 valid_values: 40 valid_value_descriptions: "2" valid_value_descriptions: "2.2" valid_value_descriptions: "2.5 (1/3)" valid_value_descriptions: "2.8" valid_value_descriptions: "3.2" valid_value_descriptions: "3.5 (1/3)" valid_value_descriptions: "4" }'* ]] ||
  fail "settings reply: $reply"
[[ "$(grep -o 'type: [A-Z_]*' <<<"$reply" | tr '\n' ' ')" == "type: AV type: EXPOSURE_COMPENSATION type: ISO type: PICTURE_STYLE type: TV type: WHITE_BALANCE type: COLOR_TEMPERATURE type: ZOOM " ]] ||
  fail "setting order: $reply"
[[ "$reply" == *'camera_settings { type: WHITE_BALANCE available: true current_value: 0 valid_values: 0 valid_values: 1 valid_values: 2 valid_values: 3 valid_values: 4 valid_values: 5 valid_values: 8 valid_values: 9 valid_value_descriptions: "Auto" valid_value_descriptions: "Daylight" valid_value_descriptions: "Cloudy" valid_value_descriptions: "Tungsten" valid_value_descriptions: "Fluorescent" valid_value_descriptions: "Strobe" valid_value_descriptions: "Shade" valid_value_descriptions: "Color Temperature" }'* ]] ||
  fail "white balance: $reply"
[[ "$reply" == *'valid_value_descriptions: "+1/3"'* && "$reply" == *'valid_value_descriptions: "ISO 3200"'* &&
   "$reply" == *'valid_value_descriptions: "1/60"'* && "$reply" == *'valid_value_descriptions: "Monochrome"'* &&
   "$reply" == *'valid_value_descriptions: "5200"'* ]] || fail "value texts: $reply"
[[ "$reply" == *'camera_settings { type: ZOOM available: false } }' ]] || fail "zoom: $reply"

# A burst of changes at the camera, 50 ms apart, is reported once.
sleep 1
before=$(grep -c SETTING_CHANGE "$work/events" || true)
for value in 0x18 0x1B 0x1D 0x23 0x25; do
  "$simctl" set '#0' av "$value"
  sleep 0.05
done
sleep 1.5
after=$(grep -c SETTING_CHANGE "$work/events" || true)
((after == before + 1)) || fail "the burst gave $((after - before)) setting-change events"
grep -q 'command_type: CAMERA_EVENT cameras { event: SETTING_CHANGE model_name: "Norva Oxa R8" serial_number: "083021000123" }' \
  "$work/events" || fail "event: $(cat "$work/events")"

expect_reply 'command_type: CAMERA_SET_SETTINGS cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" camera_settings { type: AV current_value: 40 } camera_settings { type: ISO current_value: 153 } }' \
  'response_code: SUCCESS'
wait_logged "SetCameraSettings: error setting iso"
! logged "SetCameraSettings: error setting av" || fail "the valid value was refused"
send_for_reply "command_type: CAMERA_GET_SETTINGS $usb_camera"
[[ "$reply" == *'type: AV available: true current_value: 40 '* && "$reply" == *'type: ISO available: true current_value: 0 '* ]] ||
  fail "after the change: $reply"
[[ -s "$data/Camera/cameras" ]] || fail "no camera save file"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
kill "$probe_pid" 2>/dev/null || true

# A new proxy on a camera that lost its setting restores the saved one when the camera opens.
"$simctl" set '#0' av 0x20
: >"$CAMVEX_SIM_JOURNAL"
start_proxy
expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: SUCCESS'
send_for_reply "command_type: CAMERA_GET_SETTINGS $usb_camera"
[[ "$reply" == *'type: AV available: true current_value: 40 '* ]] || fail "not restored: $reply"
grep -F '"call":"CvxWriteProperty"' "$CAMVEX_SIM_JOURNAL" | grep -F '"property":1029' | grep -F '"value":40' >/dev/null ||
  fail "the saved value was not written to the camera"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
