# Value lists that change at the camera while it streams: a list that no longer holds the current
# value moves it, which the user interface hears of once; the settings then read the new list, and
# a value only the old list held is refused while the request still succeeds.
source "$(dirname "$0")/common.sh"

"$cli" listen CameraEvent >"$work/events" &
wait_listening 1004
start_proxy
stream_usb_camera 30
wait_logged "HandlePropertyEvent: evf was internally started"
sleep 1
before=$(grep -c SETTING_CHANGE "$work/events" || true)
"$simctl" values '#0' av 0x28,0x30
"$simctl" values '#0' white_balance 1,2,0x8000
sleep 1.5
after=$(grep -c SETTING_CHANGE "$work/events" || true)
((after == before + 1)) || fail "the changed lists gave $((after - before)) setting-change events"

send_for_reply "command_type: CAMERA_GET_SETTINGS $usb_camera"
[[ "$reply" == *'camera_settings { type: AV available: true current_value: 40 valid_values: 40 valid_values: 48 valid_value_descriptions: "4" valid_value_descriptions: "5.6" }'* ]] ||
  fail "av after the change: $reply"
[[ "$reply" == *'camera_settings { type: WHITE_BALANCE available: true current_value: 1 valid_values: 1 valid_values: 2 valid_value_descriptions: "Daylight" valid_value_descriptions: "Cloudy" }'* ]] ||
  fail "white balance after the change: $reply"

expect_reply "command_type: CAMERA_SET_SETTINGS cameras { model_name: \"Norva Oxa R8\" serial_number: \"083021000123\" camera_settings { type: AV current_value: 32 } camera_settings { type: WHITE_BALANCE current_value: 2 } }" \
  'response_code: SUCCESS'
wait_logged "SetCameraSettings: error setting av"
! logged "SetCameraSettings: error setting white balance" || fail "the valid value was refused"
grep -F '"call":"CvxWriteProperty"' "$CAMVEX_SIM_JOURNAL" | grep -F '"property":1282,' | grep -F '"value":2}' >/dev/null ||
  fail "white balance 2 was not written"

# An emptied list leaves the setting unavailable.
"$simctl" values '#0' av none
send_for_reply "command_type: CAMERA_GET_SETTINGS $usb_camera"
[[ "$reply" == *'camera_settings { type: AV available: false }'* ]] || fail "av emptied: $reply"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 3
