# Another user's commands on the USB camera's proxy port, which only the service that started the
# proxy may use. In the case "start-stream" it sends CAMERA_START_STREAM with a port of its own,
# where it listens, every 2 ms while the camera's stream starts; in the case "shutdown" it sends
# SERVICE_SHUTDOWN to the running proxy. It gets no answer and no frame, the proxy goes on, and
# so does scene 0's stream. Case as $6: start-stream or shutdown.
source "$(dirname "$0")/common.sh"
case="$6"

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface

# The system's own interpreter: one installed under root's home is out of nobody's reach.
stranger() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/python3 -I - "$1" 1009 2000 "$2" < <(stranger_program) >"$work/stranger" &
}
# The first proxy the service starts, the USB cameras' own, takes the pool's first free port.
[[ "$case" == start-stream ]] && stranger start-stream 15
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
proxy="$(camera_proxies 083021000123)"
[[ -n "$proxy" ]] || fail "no proxy serves the camera"
[[ -n "$(ss -Htlnp "sport = :1009" | grep -F "pid=$proxy,")" ]] || fail "the proxy is not on 1009"
[[ "$case" == shutdown ]] && stranger shutdown 3
wait_in_file "$work/stranger" "frames "

expect_equal "$(sed -n 's/^answered //p' "$work/stranger")" 0
expect_equal "$(sed -n 's/^frames //p' "$work/stranger")" 0
warnings=$(service_log | grep -cF "(proxy) LoopbackServer: closing a peer that is not process " || true)
echo "stranger warnings: $warnings lines" >&2
((warnings >= 1 && warnings <= 20)) || fail "$warnings warning lines for the strangers"
expect_equal "$(camera_proxies 083021000123)" "$proxy"
logged "camera not streaming" && fail "the camera did not stream"

first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"
