# Another user's processes flood the camera's frame channel before the proxy connects: 3000
# connections they keep and 3000 they close at once. Every one is closed, the warning comes in
# a few lines that count them all, and the camera's first frame reaches the service within 2 s of
# the camera's first picture.
source "$(dirname "$0")/common.sh"

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
service=$(query PID)
# The ports the service listens on, one a line.
service_ports() {
  ss -Htlnp | grep -F "pid=$service," | awk '{ sub(/.*:/, "", $4); print $4 }' | sort -n
}
before=$(service_ports)

# The camera's first picture waits until the strangers are all in the frame channel's queue.
"$simctl" delay '#0' CvxFetchLiveViewImage hang 1
"$simctl" plug '#0' || fail "the camera was not plugged"
port=""
for _ in $(seq 1000); do
  port=$(comm -13 <(echo "$before") <(service_ports) | head -1)
  [[ -n "$port" ]] && break
  sleep 0.01
done
[[ -n "$port" ]] || fail "the service opened no frame channel"
echo "frame channel $port" >&2
# The system's own interpreter: one installed under root's home is out of nobody's reach.
(
  ulimit -n 8192
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/python3 -I - "$port" 3000 3000 6 <"$(dirname "$0")/stranger-flood.py"
) >"$work/flood" &
wait_in_file "$work/flood" "flooded "
read -r _ held closed <"$work/flood"
echo "strangers: $held held, $closed closed" >&2
((held + closed > 0)) || fail "no stranger reached the frame channel"
"$simctl" delay '#0' CvxFetchLiveViewImage 0

serial=083021000123
delay=$(python3 "$(dirname "$0")/first-frame-delay.py" "$CAMVEX_SIM_JOURNAL" "$product" "$serial" \
  "Camera::WriteFrame first frame - Norva Oxa R8 ($serial)" 2) || fail "$delay"
echo "$delay" >&2

# Every stranger counted, in a few lines.
lines=$(service_log | grep -cF "LoopbackServer: closing a peer that is not process " || true)
counted=$(strangers_warned)
echo "warnings: $lines lines for $counted strangers" >&2
((counted == held + closed)) || fail "$counted strangers warned of, $((held + closed)) made"
((lines <= 10)) || fail "$lines warning lines for $counted strangers"
logged "camera not streaming" && fail "the camera did not stream"
wait_in_file "$work/events" "event: FRAME_SIZE_CHANGE" "frame_width: 1920 frame_height: 1080"
