# The shared USB proxy process hangs (stopped, yet alive) while its camera streams; a second USB
# camera arrives and would join it. The hung process is ended, its camera departs as after any
# end of its process, and the next USB camera gets a process of its own and streams.
source "$(dirname "$0")/common.sh"

python3 - "$scenarios" "$CAMVEX_SIM" <<'PY'
import json, sys
first = json.load(open(sys.argv[1] + "/usb-camera.json"))["cameras"][0]
second = dict(first, serial="083021000124")
first["plugged"] = False
second["plugged"] = False
json.dump({"cameras": [first, second]}, open(sys.argv[2], "w"))
PY
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
wait_logged "CameraEvent::Send: camera pairing detected"

"$simctl" plug '#0' || fail "the first camera was not plugged"
wait_in_file "$work/events" "event: CONNECTED" 'serial_number: "083021000123"'
hung="$(camera_proxies 083021000123)"
[[ "$hung" =~ ^[0-9]+$ ]] || fail "not one USB proxy process: [$hung]"
kill -STOP "$hung"

"$simctl" plug '#1' || fail "the second camera was not plugged"
wait_in_file "$work/events" "event: DISCONNECTED" 'serial_number: "083021000123"'
for _ in $(seq 1000); do
  kill -0 "$hung" 2>/dev/null || break
  sleep 0.01
done
! kill -0 "$hung" 2>/dev/null || fail "the hung USB process still runs"

# The next USB camera opens: a plug of the second camera again finds a free slot and a process.
"$simctl" unplug '#1' || true
"$simctl" plug '#1' || fail "the second camera was not plugged again"
wait_in_file "$work/events" "event: CONNECTED" 'serial_number: "083021000124"'
fresh="$(camera_proxies 083021000124)"
[[ "$fresh" =~ ^[0-9]+$ && "$fresh" != "$hung" ]] || fail "no new USB proxy process: [$fresh]"
