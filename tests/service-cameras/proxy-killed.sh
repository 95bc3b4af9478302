# The USB proxy process killed (SIGKILL) while its camera streams: the service notices, tells the
# user interface the camera is disconnected and scene 0 falls back to its placeholder; plugged in
# again, the camera comes back through a new proxy process and scene 0 shows it live.
source "$(dirname "$0")/common.sh"

cp "$1/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
# The search that leaving headless mode queued runs a proxy of its own: it ends first.
wait_logged "CameraEvent::Send: camera pairing detected"
proxy_pid() { camera_proxies 083021000123; }
scene0() { send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }'; }

# Frames of the camera that reached the service: one line a second while they come.
camera_fps_lines() {
  service_log | grep -v '(proxy)' | grep -cF 'Camera::LogFps: Norva Oxa R8.083021000123 fps: ' || true
}

"$simctl" plug '#0' || fail "the camera was not plugged"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
first="$(proxy_pid)"
[[ "$first" =~ ^[0-9]+$ ]] || fail "not one USB proxy process: [$first]"
[[ "$(scene0)" == *'cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" frame_modifier { z_order: 31 '* ]] ||
  fail "scene 0 does not show the camera: $(scene0)"

kill -KILL "$first"
wait_in_file "$work/events" "event: DISCONNECTED" 'serial_number: "083021000123"' \
  "default_scene_event: 1"
# Without a camera, scene 0 draws its placeholder.
[[ "$(scene0)" != *"cameras {"* ]] || fail "scene 0 still shows a camera: $(scene0)"
[[ -z "$(proxy_pid)" ]] || fail "a USB proxy process runs: $(proxy_pid)"
before="$(camera_fps_lines)"

"$simctl" unplug '#0' || fail "the camera was not unplugged"
"$simctl" plug '#0' || fail "the camera was not plugged again"
for _ in $(seq 3000); do
  (($(grep -F "event: CONNECTED" "$work/events" | grep -cF "default_scene_event: 1") == 2)) && break
  sleep 0.01
done
(($(grep -F "event: CONNECTED" "$work/events" | grep -cF "default_scene_event: 1") == 2)) ||
  fail "the camera did not come back into scene 0: $(cat "$work/events")"
second="$(proxy_pid)"
[[ "$second" =~ ^[0-9]+$ && "$second" != "$first" ]] ||
  fail "no new USB proxy process: [$second] after [$first]"
[[ "$(scene0)" == *'cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" frame_modifier { z_order: 31 '* ]] ||
  fail "scene 0 does not show the camera again: $(scene0)"
# Live: the camera's frames reach the service for two seconds more.
for _ in $(seq 1000); do
  (($(camera_fps_lines) >= before + 2)) && break
  sleep 0.01
done
(($(camera_fps_lines) >= before + 2)) || fail "no live frames after the camera came back"
