# A USB camera plugged in while the service runs: one proxy process opens it, the user interface
# hears CONNECTED with the camera placed into the default scene, and scene 0's ring fills with
# its frames; unplugged, it leaves the default scene.
source "$(dirname "$0")/common.sh"

# The camera is not there when the service starts.
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'

listen_as_interface
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
# One process serves the USB cameras; the Wi-Fi search, when it runs, has a process of its own.
expect_equal "$(camera_proxies 083021000123 | wc -l)" 1

# Scene 0's ring moves on: its newest frame number grows.
first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"

"$simctl" unplug '#0' || fail "the camera was not unplugged"
wait_logged "HandleCameraDisconnected: defaultSceneAffected: 1"
