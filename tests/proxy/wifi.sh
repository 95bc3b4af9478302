# The Wi-Fi camera: a session for the Wi-Fi kind only, its live view at low resolution, and a
# USB-only request that finds nothing.
source "$(dirname "$0")/common.sh"

cp "$scenarios/wifi-camera.json" "$CAMVEX_SIM"
start_proxy
expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' 'response_code: ERROR'
wait_logged "GetAvailableCameras: skipping camera"
"$probe" 1050 6 >"$work/frames" &
wait_listening 1050
expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: WIRELESS }' \
  'response_code: SUCCESS cameras { connection_type: WIRELESS model_name: "Norva Brevix QX40 TR" serial_number: "ZQ4000017" battery_level: 62 battery_quality: HIGH firmware_version: "2.0.1" }'
wifi_camera='cameras { model_name: "Norva Brevix QX40 TR (WiFi)" serial_number: "ZQ4000017" }'
expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1050 $wifi_camera" 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_PREVIEW $wifi_camera" 'response_code: SUCCESS'
wait_nonempty "$work/frames"
sleep 1
[[ "$(frame_sizes)" == 640x360 ]] || fail "frame sizes: $(frame_sizes)"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
