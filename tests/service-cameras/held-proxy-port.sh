# Under the port rule at 0 (any user may listen on any port), another user listens on 1009, the
# port the USB camera's proxy is to take, before the service starts it: in the case "answers" it
# answers as a proxy would, with its own pid, and streams its pictures to the ports after it; in
# the case "holds" it takes the connections and never answers. Nothing of it reaches the service,
# and the USB camera opens within 30 s of being plugged, while 1009 stays held.
# Case as $6: answers or holds.
source "$(dirname "$0")/common.sh"
case="$6"

sysctl -qw net.ipv4.ip_unprivileged_port_start=0
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
# The system's own interpreter: one installed under root's home is out of nobody's reach.
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/bin/python3 -I - "$case" 1009 < <(stranger_program) >"$work/holder" &
holder=$!
wait_in_file "$work/holder" "listening 1009"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface

plugged=$SECONDS
"$simctl" plug '#0' || fail "the camera was not plugged"
opened="APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123)"
until logged "$opened"; do
  logged "EVIL00001" && fail "the holder's camera reached the service"
  ((SECONDS - plugged <= 30)) || fail "the camera did not open within 30 s"
  sleep 0.05
done
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
wait_in_file "$work/events" "event: FRAME_SIZE_CHANGE" "frame_width: 1920 frame_height: 1080"
# Past the proxy's first frames, time for the holder's pictures to arrive if they could.
sleep 2

kill -0 "$holder" || fail "the holder ended"
[[ -n "$(ss -Htln "sport = :1009")" ]] || fail "1009 is no longer held"
logged "EVIL00001" && fail "the holder's camera reached the service: $(service_log | grep -F EVIL00001)"
grep -q "frame_width: 64 " "$work/events" && fail "the holder's picture was taken: $(cat "$work/events")"
grep -F "request " "$work/holder" && fail "the service sent the holder its requests"
logged "camera not streaming" && fail "the camera did not stream"

first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"
