# A USB camera plugged in while the service runs: one proxy process opens it, the user interface
# hears CONNECTED with the camera placed into the default scene, and scene 0's ring fills with
# its frames; unplugged, it leaves the default scene.
source "$(dirname "$0")/../service/common.sh"
simctl="$5"

# The camera is not there when the service starts.
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'

# Waits up to 30 s until the file holds the text.
wait_in_file() {
  for _ in $(seq 3000); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.01
  done
  fail "never in $1: $2 ($(cat "$1" 2>/dev/null))"
}

"$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"
wait_in_file "$work/events" "default_scene_event: 1"
grep -F "default_scene_event: 1" "$work/events" | grep -qF "CONNECTED" ||
  fail "the placement was not told as CONNECTED: $(cat "$work/events")"
# One process for the USB cameras (the shared USB channel, 1011); the Wi-Fi search has its own.
expect_equal "$(pgrep -c -f "$program_folder/OxwProxy.exe proxyId 1011 " || true)" 1

# Scene 0's ring moves on: its newest frame number grows.
first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"

"$simctl" unplug '#0' || fail "the camera was not unplugged"
wait_logged "HandleCameraDisconnected: defaultSceneAffected: 1"
