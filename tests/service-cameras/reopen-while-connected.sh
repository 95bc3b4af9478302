# A USB camera that is busy when it is plugged: its first open fails, and the service tries it
# again while it stays connected, so that it opens and streams once it is free, without a replug.
source "$(dirname "$0")/common.sh"

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface

"$simctl" busy '#0' on || fail "the camera was not made busy"
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: unable to open camera session"
wait_logged "APICommandManager::HandleCameraConnected: a USB camera is still connected; its open is tried again in 2000 ms"
"$simctl" busy '#0' off || fail "the camera was not freed"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123)"
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
