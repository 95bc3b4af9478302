# A process that reaches the camera's frame channel before the proxy does, with a picture of its
# own on each of three connections (an IPv4 one, one it closes at once, an IPv6 one): each is
# closed with a warning, and the camera's own frames fill scene 0.
source "$(dirname "$0")/common.sh"

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
# The camera's first picture comes a second late, and with it the proxy's connection.
"$simctl" delay '#0' CvxFetchLiveViewImage 1000 1
python3 "$(dirname "$0")/frame-channel-stranger.py" "$(query PID)" 30 >"$work/stranger" &
wait_nonempty "$work/stranger"
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"
wait_in_file "$work/stranger" "connected " " gone"
wait_in_file "$work/stranger" "closed " " ipv4"
wait_in_file "$work/stranger" "closed " " ipv6"
for _ in $(seq 1000); do
  (($(strangers_warned) >= 3)) && break
  sleep 0.01
done
warnings=$(strangers_warned)
((warnings == 3)) || fail "$warnings strangers closed with the warning, not 3"
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
# The camera's size, never the stranger's picture.
wait_in_file "$work/events" "event: FRAME_SIZE_CHANGE" "frame_width: 1920 frame_height: 1080"
grep -q "frame_width: 2 " "$work/events" && fail "the stranger's picture was taken: $(cat "$work/events")"
logged "camera not streaming" && fail "the camera did not stream"

first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"
