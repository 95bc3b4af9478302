# A USB camera's session, stream and preview: identity, battery and firmware in the reply, 1920 x
# 1080 frames at the camera's 30 fps, about 1 fps while idle and back, then an orderly shutdown.
source "$(dirname "$0")/common.sh"

# Over four seconds: frame messages go out once per 33 ms period, and the camera frames they
# carry may run a little behind on a loaded machine. A sanitizer build encodes and decodes the
# live view several times slower, so there the floors are lower, still far above the idle rate.
camera_floor=24 message_floor=27
if ((OXW_SANITIZED)); then
  camera_floor=15 message_floor=24
fi
expect_full_rate() {
  local start messages distinct
  start=$(now_ms)
  sleep 4
  read -r messages distinct <<<"$(frames_between "$start" $((start + 4000)))"
  expect_between "$(rate "$distinct" 4)" "$camera_floor" 31 "camera frames per second, $1"
  expect_between "$(rate "$messages" 4)" "$message_floor" 31 "frame messages per second, $1"
}

start_proxy
stream_usb_camera 20 \
  'response_code: SUCCESS cameras { connection_type: USB model_name: "Norva Oxa R8" serial_number: "083021000123" battery_level: 85 battery_quality: FULL firmware_version: "1.4.0" }'

wait_logged "HandlePropertyEvent: evf was internally started"
sleep 1
expect_full_rate "streaming"
sizes="$(frame_sizes)"
[[ "$sizes" == 1920x1080 ]] || fail "frame sizes: $sizes"

expect_reply "command_type: PROXY_FPS_CONTROL cameras { model_name: \"Norva Oxa R8\" serial_number: \"083021000123\" is_idle: true }" 'response_code: SUCCESS'
sleep 1.5
start=$(now_ms)
sleep 4
read -r messages distinct <<<"$(frames_between "$start" $((start + 4000)))"
expect_between "$distinct" 3 6 "idle camera frames in 4 s"

expect_reply "command_type: PROXY_FPS_CONTROL cameras { model_name: \"Norva Oxa R8\" serial_number: \"083021000123\" is_idle: false }" 'response_code: SUCCESS'
sleep 1.5
expect_full_rate "after idle"
wait_logged "FpsControl: reduce fps"
wait_logged "FpsControl: increase fps"

expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
expect_orderly_end "APIProxyCommandManager::Shutdown"
