# Headless: a stream request opens the plugged camera; five seconds after the last request has
# gone the service closes the camera sessions, so the camera leaves the default scene and the USB
# proxy process ends; the next request opens the camera again and it returns to the scene.
source "$(dirname "$0")/../service/common.sh"
serial="083021000123"
host='stream_requests { host_pid: 4242 host_description: "Zoom.exe" }'
proxies() { pgrep -c -f "$program_folder/OxwProxy.exe proxyId " || true; }
logged_times() { service_log | grep -cF -- "$1" || true; }
# Each rescan opens the USB camera, then searches for a Wi-Fi camera with a proxy process of its
# own, which finds none and is stopped: after the n-th search only the USB process runs.
wait_rescanned() {
  for _ in $(seq 1500); do
    (($(logged_times "HandleCameraConnected: open camera session success") >= $1 &&
      $(logged_times "HandleCameraConnected: unable to open camera session") >= $1)) && return 0
    sleep 0.02
  done
  fail "rescan $1 did not end"
}

# The camera is plugged from the start; headless, the service opens it only for a request.
install_and_start

expect_reply "command_type: STREAM_REQUEST_CREATE $host" 'response_code: SUCCESS'
wait_rescanned 1
in_default_scene() {
  for _ in $(seq 200); do
    [[ "$(send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }')" == *"$serial"* ]] && return 0
    sleep 0.1
  done
  fail "the camera did not reach the default scene"
}
in_default_scene
expect_equal "$(proxies)" 1

expect_reply "command_type: STREAM_REQUEST_DESTROY $host" 'response_code: SUCCESS'
destroyed=$SECONDS
wait_logged "APICommandManager::MonitorHeadlessStreaming: headless streaming stopped"
((SECONDS - destroyed >= 5)) || fail "the sessions closed $((SECONDS - destroyed)) s after the request"
details="$(send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }')"
[[ "$details" != *"$serial"* ]] || fail "the camera stayed in the default scene: $details"
for _ in $(seq 200); do
  [[ "$(proxies)" == 0 ]] && break
  sleep 0.05
done
expect_equal "$(proxies)" 0
# The camera stays known.
expect_reply 'command_type: CAMERA_GET_ACTIVE_LIST' "serial_number: \"$serial\""

expect_reply "command_type: STREAM_REQUEST_CREATE $host" 'response_code: SUCCESS'
wait_rescanned 2
expect_equal "$(proxies)" 1
in_default_scene
