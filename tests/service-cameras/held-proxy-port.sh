# Under the port rule at 0 (any user may listen on any port), another user listens on ports of the
# pool before the service starts: in the case "answers" on 1009, the port the USB camera's proxy
# would take first, answering as a proxy would, with its own pid, and streaming its pictures to
# the ports after it; in the case "holds" on 1009, taking the connections and never answering; in
# the case "listens" on the ports given, accepting nothing (1009 to 1011, the ports the proxy
# would take one after another; 1010, the port of the camera's frame channel after the proxy's).
# Nothing of it reaches the service, the USB camera's session opens and its first frame comes
# within 30 s of the plug, while the ports stay held.
# Case as $6, then the first port held and how many.
source "$(dirname "$0")/common.sh"
case="$6"
first="$7"
count="$8"
last=$((first + count - 1))

sysctl -qw net.ipv4.ip_unprivileged_port_start=0
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
# The system's own interpreter: one installed under root's home is out of nobody's reach.
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/bin/python3 -I - "$case" "$first" "$count" < <(stranger_program) >"$work/holder" &
holder=$!
wait_in_file "$work/holder" "listening $last"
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
until logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"; do
  ((SECONDS - plugged <= 30)) || fail "no first frame came within 30 s of the plug"
  sleep 0.05
done
wait_in_file "$work/events" "event: FRAME_SIZE_CHANGE" "frame_width: 1920 frame_height: 1080"
# Past the proxy's first frames, time for the holder's pictures to arrive if they could.
sleep 2

kill -0 "$holder" || fail "the holder ended"
for port in $(seq "$first" "$last"); do
  [[ -n "$(ss -Htln "sport = :$port")" ]] || fail "$port is no longer held"
done
logged "EVIL00001" && fail "the holder's camera reached the service: $(service_log | grep -F EVIL00001)"
grep -q "frame_width: 64 " "$work/events" && fail "the holder's picture was taken: $(cat "$work/events")"
grep -F "request " "$work/holder" && fail "the service sent the holder its requests"
logged "camera not streaming" && fail "the camera did not stream"

first="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
sleep 1
second="$("$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p')"
((second > first)) || fail "scene 0 does not fill: $first then $second"
