# Under the port rule of the system the service is made for, where any user may listen on any
# port, another user holds every free port of the pool before the user interface asks for a
# camera's, a stream request's and a scene's preview. The service connects to the port it handed
# out, finds another user's listener there and sends it nothing; the name's next start gets a new
# port.
source "$(dirname "$0")/../service/common.sh"

sysctl -qw net.ipv4.ip_unprivileged_port_start=0
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
mkdir -p "$OXW_CAPTURE_SIM"
echo '{"friendlyName": "Desk Cam", "mediaTypes": ["RGB32 320x240@30"]}' >"$OXW_CAPTURE_SIM/desk.json"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
device='cameras { model_name: "Desk Cam" serial_number: "Desk Cam" }'
expect_reply "command_type: CAMERA_OPEN_SESSION $device" 'response_code: SUCCESS'
expect_reply "command_type: CAMERA_START_STREAM $device" 'response_code: SUCCESS'
request='stream_requests { host_pid: 4242 host_description: "probe.exe" }'
expect_reply "command_type: STREAM_REQUEST_CREATE $request" 'response_code: SUCCESS'

# The system's own interpreter: one installed under root's home is out of nobody's reach.
setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I - 1001 1100 \
  <"$(dirname "$0")/port-holder.py" >"$work/holder" &
wait_in_file "$work/holder" "holding "
echo "stranger: $(head -1 "$work/holder") ports" >&2

port_of() {
  sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$1"
}

# Starts the preview ($2, a command) and waits until the service has refused the holder of the
# port it answered, logged under the channel's name ($3); prints the port.
refused_port() {
  local reply port
  reply="$(send "$2")"
  port="$(port_of "$reply")"
  [[ -n "$port" ]] || fail "$1: no port in [$reply]"
  [[ -n "$(ss -Htln "sport = :$port")" ]] || fail "$1: nobody holds port $port"
  # The service's connection ends before its first byte, or the holder has some of the preview.
  for _ in $(seq 3000); do
    grep -qE "^(got|closed) $port( |$)" "$work/holder" && break
    sleep 0.01
  done
  ! grep -q "^got $port " "$work/holder" || fail "$1: the holder of port $port received the preview"
  grep -qx "closed $port" "$work/holder" || fail "$1: the service never came to port $port"
  wait_logged "(warning) MessagePort: port $port of com.norva.vel.OxaWebcamUtility.$3 is held by another user; it is given up"
  echo "$port"
}

# preview | start command | the name of its channel after the prefix
while IFS='|' read -r preview command channel; do
  [[ -z "$preview" ]] && continue
  first="$(refused_port "$preview" "$command" "$channel")"
  second="$(refused_port "$preview" "$command" "$channel")"
  ((first != second)) || fail "$preview: port $first was handed out again"
  echo "$preview: ports $first and $second refused" >&2
done <<TABLE
camera preview|command_type: CAMERA_START_PREVIEW $device|CameraPreview.Desk Cam.Desk Cam
stream preview|command_type: STREAM_REQUEST_START_PREVIEW $request|AppPreview.4242
scene preview|command_type: SCENE_START_PREVIEW scenes { id: 0 }|ScenePreview.0
TABLE
# Nothing of any preview reached the holder.
! grep -q '^got ' "$work/holder" || fail "the holder received: $(grep '^got ' "$work/holder" | head -3)"
