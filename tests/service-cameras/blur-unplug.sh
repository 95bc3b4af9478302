# Blur on for the camera in scene 0, then the camera is unplugged: its effect closes with its last
# placement, and plugged in again it comes back into scene 0 without one.
source "$(dirname "$0")/common.sh"

# The mask from the frames' alpha: the effect's cost without the model's.
export OXW_LIBMP_MASK=alpha
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
camera_entry() {
  send 'command_type: CAMERA_GET_ACTIVE_LIST' | tr '\n' ' '
}
connected_count() { grep -F "event: CONNECTED" "$work/events" | grep -cF "default_scene_event: 1" || true; }
# Lines the service's camera writes: one a second of its frame rate, and one a second of the
# effect's latency while the effect processes its frames.
camera_lines() {
  service_log | grep -v '(proxy)' | grep -cF "Camera::$1: Norva Oxa R8.083021000123 " || true
}

"$simctl" plug '#0' || fail "the camera was not plugged"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
expect_reply 'command_type: SCENE_SOURCE_EFFECT scenes { id: 0 source_zorder: 31 source_effect: BACKGROUND_BLUR }' \
  'response_code: SUCCESS'
[[ "$(camera_entry)" == *"enable_background_blur: true"* ]] || fail "the effect is not on: $(camera_entry)"
for _ in $(seq 1000); do
  (($(camera_lines LogLatency) > 0)) && break
  sleep 0.01
done
(($(camera_lines LogLatency) > 0)) || fail "the effect processes no frame"

"$simctl" unplug '#0' || fail "the camera was not unplugged"
wait_logged "HandleCameraDisconnected: defaultSceneAffected: 1"
[[ "$(camera_entry)" != *"enable_background_blur: true"* ]] ||
  fail "the departed camera's effect is still open: $(camera_entry)"

"$simctl" plug '#0' || fail "the camera was not plugged again"
for _ in $(seq 3000); do
  (($(connected_count) == 2)) && break
  sleep 0.01
done
(($(connected_count) == 2)) || fail "the camera did not come back: $(cat "$work/events")"
[[ "$(camera_entry)" == *'model_name: "Norva Oxa R8"'* ]] || fail "the camera is not listed: $(camera_entry)"
[[ "$(camera_entry)" != *"enable_background_blur: true"* ]] ||
  fail "the camera came back with its effect open: $(camera_entry)"
# Two seconds of frames after its return, and the effect processes none of them.
latency="$(camera_lines LogLatency)"
fps="$(camera_lines LogFps)"
for _ in $(seq 1000); do
  (($(camera_lines LogFps) >= fps + 2)) && break
  sleep 0.01
done
(($(camera_lines LogFps) >= fps + 2)) || fail "the camera's frames do not flow after its return"
expect_equal "$(camera_lines LogLatency)" "$latency"
