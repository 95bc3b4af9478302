# A simulated USB camera plugged in while the service runs, and a simulated capture device: the
# user interface lists them, opens, streams and previews them, reads the camera's settings through
# its proxy, and places the camera into a second scene, whose ring then fills.
source "$(dirname "$0")/../service/common.sh"
simctl="$5"
model="Norva Oxa R8"
serial="083021000123"
camera="cameras { model_name: \"$model\" serial_number: \"$serial\" }"
device="cameras { model_name: \"Desk Cam\" serial_number: \"Desk Cam\" }"

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
mkdir -p "$OXW_CAPTURE_SIM"
echo '{"friendlyName": "Desk Cam", "mediaTypes": ["RGB32 320x240@30"]}' >"$OXW_CAPTURE_SIM/desk.json"
echo '{"friendlyName": "Oxa Webcam Utility 2", "mediaTypes": ["RGB32 320x240@30"]}' \
  >"$OXW_CAPTURE_SIM/own.json"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
"$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - $model ($serial) - 1"
for _ in $(seq 3000); do
  grep -qF "default_scene_event: 1" "$work/events" && break
  sleep 0.01
done

# Waits up to 20 s for the reply to the command to hold every part.
expect_parts() {
  local command="$1" reply
  shift
  for _ in $(seq 200); do
    reply="$(send "$command")"
    local all=1
    for part in "$@"; do [[ "$reply" == *"$part"* ]] || all=0; done
    ((all)) && return 0
    sleep 0.1
  done
  fail "reply to [$command] is [$reply], expected [$*]"
}

# The camera, with its battery and its frame size once it streams, and the device present but
# not yet open.
expect_parts 'command_type: CAMERA_GET_ACTIVE_LIST' 'response_code: SUCCESS' \
  "model_name: \"$model\"" 'connection_type: USB' 'battery_level: 85' 'battery_quality: FULL' \
  'firmware_version: "1.4.0"'
width="$(send 'command_type: CAMERA_GET_ACTIVE_LIST' | sed -n 's/.*frame_width: \([0-9]*\).*/\1/p')"
((width > 0)) || fail "the camera reports no frame width"
available="$(send 'command_type: CAMERA_GET_AVAILABLE_LIST')"
[[ "$available" == *'model_name: "Desk Cam"'* && "$available" == *"model_name: \"$model\""* ]] ||
  fail "the available list lacks a source: $available"
[[ "$available" != *"Oxa Webcam Utility"* ]] || fail "the system's own camera is listed: $available"

# The connected camera's session and stream are the service's own: the commands change nothing.
expect_reply "command_type: CAMERA_OPEN_SESSION $camera" 'response_code: SUCCESS'
wait_logged "(info) OpenCameraSession: camera already discovered"
expect_reply "command_type: CAMERA_START_STREAM $camera" 'response_code: SUCCESS'
wait_logged "(info) StartCameraStream: camera already discovered"
expect_reply "command_type: CAMERA_OPEN_SESSION cameras { model_name: \"$model\" serial_number: \"1\" }" \
  'response_code: ERROR'
wait_logged "(error) OpenCameraSession: unable to discover camera"

# Its settings come from its proxy.
expect_parts "command_type: CAMERA_GET_SETTINGS $camera" 'response_code: SUCCESS' 'camera_settings {'
expect_reply "command_type: CAMERA_GET_SETTINGS $device" 'response_code: ERROR'
wait_logged "(warning) GetCameraSettings: camera settings not supported with capture devices"

# A preview sends the source's frames, one a second, to the port in the reply; the frame's
# description holds the given text.
expect_preview_frame() {
  local preview port
  preview="$(send "command_type: CAMERA_START_PREVIEW $1")"
  [[ "$preview" == *'response_code: SUCCESS'* ]] || fail "the preview did not start: $preview"
  port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$preview")"
  [[ -n "$port" ]] || fail "the preview reply has no port: $preview"
  timeout 20 "$cli" listen "$port" --stream --count 1 >"$work/preview" ||
    fail "no preview frame on $port"
  grep -qF "$2" "$work/preview" || fail "the preview is not [$2]: $(cat "$work/preview")"
}
expect_preview_frame "$camera" "frame width=$width height="
expect_reply "command_type: CAMERA_STOP_PREVIEW $camera" 'response_code: SUCCESS'

# The capture device is opened, streamed and previewed by command.
expect_reply "command_type: CAMERA_START_STREAM $device" 'response_code: ERROR'
expect_reply "command_type: CAMERA_OPEN_SESSION $device" 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_STREAM $device" 'response_code: SUCCESS'
expect_parts 'command_type: CAMERA_GET_ACTIVE_LIST' 'model_name: "Desk Cam"' \
  'connection_type: CAPTURE_DEVICE' 'frame_width: 320' 'battery_level: -1'
expect_preview_frame "$device" "frame width=320 height=240"
expect_reply "command_type: CAMERA_OPEN_SESSION cameras { model_name: \"Oxa Webcam Utility 2\" serial_number: \"Oxa Webcam Utility 2\" }" \
  'response_code: ERROR'

# The camera placed into a second scene by command; that scene's ring fills.
expect_reply 'command_type: SCENE_CREATE scenes { id: 1 }' 'response_code: SUCCESS'
added="$(send "command_type: SCENE_ADD_CAMERA scenes { id: 1 } cameras { model_name: \"$model\" serial_number: \"$serial\" frame_modifier { z_order: 2 layout { fit_option: FIT } } }")"
[[ "$added" == *'response_code: SUCCESS'* && "$added" == *"$serial"* ]] ||
  fail "the camera was not placed into scene 1: $added"
expect_reply 'command_type: SCENE_START_STREAM scenes { id: 1 }' 'response_code: SUCCESS'
frame_number() { "$cli" shm-read 1 | sed -n 's/^header frame=\([0-9-]*\).*/\1/p'; }
for _ in $(seq 100); do
  first="$(frame_number)"
  [[ -n "$first" && "$first" -ge 0 ]] && break
  sleep 0.1
done
sleep 1
second="$(frame_number)"
((second > first)) || fail "scene 1 does not fill: $first then $second"
