# A USB camera streams in scene 0 while a Wi-Fi camera is opened whose session call never returns:
# the Wi-Fi proxy is ended after its 5 s watch, and the USB camera, which runs in a process of its
# own, stays connected, in scene 0 and live.
source "$(dirname "$0")/common.sh"

python3 - "$scenarios" "$CAMVEX_SIM" <<'PY'
import json, sys
usb = json.load(open(sys.argv[1] + "/usb-camera.json"))["cameras"][0]
wifi = json.load(open(sys.argv[1] + "/wifi-camera.json"))["cameras"][0]
usb["plugged"] = False
wifi["plugged"] = False
wifi["delays"] = {"CvxBeginSession": "hang"}
json.dump({"cameras": [usb, wifi]}, open(sys.argv[2], "w"))
PY
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
wait_logged "CameraEvent::Send: camera pairing detected"
camera_fps_lines() {
  service_log | grep -v '(proxy)' | grep -cF 'Camera::LogFps: Norva Oxa R8.083021000123 fps: ' || true
}

"$simctl" plug '#0' || fail "the USB camera was not plugged"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
usb_pid="$(camera_proxies 083021000123)"
[[ "$usb_pid" =~ ^[0-9]+$ ]] || fail "not one USB proxy process: [$usb_pid]"

"$simctl" plug '#1' || fail "the Wi-Fi camera was not plugged"
# As the pairing service reports a paired camera: the service opens Wi-Fi sessions.
expect_reply 'command_type: CAMERA_EVENT cameras { event: PAIRING_COMPLETE model_name: "Norva Brevix QX40 TR" }' \
  'response_code: SUCCESS'
for _ in $(seq 3000); do
  logged "OpenCameraSessionAny: unable to open camera session" && break
  sleep 0.01
done
logged "OpenCameraSessionAny: unable to open camera session" ||
  fail "the hung Wi-Fi session was never given up"
before="$(camera_fps_lines)"

kill -0 "$usb_pid" 2>/dev/null || fail "the USB proxy process $usb_pid is gone"
(($(grep -F "event: DISCONNECTED" "$work/events" | grep -cF '083021000123' || true) == 0)) ||
  fail "the USB camera was reported disconnected: $(cat "$work/events")"
scene0="$(send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }')"
[[ "$scene0" == *'cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" frame_modifier { z_order: 31 '* ]] ||
  fail "scene 0 no longer shows the USB camera: $scene0"
for _ in $(seq 1000); do
  (($(camera_fps_lines) >= before + 2)) && break
  sleep 0.01
done
(($(camera_fps_lines) >= before + 2)) || fail "the USB camera's frames stopped"
