# Under the port rule of the system the service is made for, where any user may listen on any
# port, another user's listeners that never accept (their accept queues kept full) hold the free
# ports of the pool from 1009 to 1080 before the user interface makes an input stream and asks
# for a camera's, a stream request's and a scene's preview; the holder then takes the port each
# answer gives, before the interface would listen there. No port the holder listens on is handed
# out, a port it takes afterwards is given up, every start answers a port of its own by its second
# try at the latest, and no connection of the service's reaches the holder.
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

# The holder reads the ports to take later from the pipe; the system's own interpreter, since
# one installed under root's home is out of nobody's reach.
mkfifo "$work/hold"
setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I \
  -c "$(cat "$(dirname "$0")/port-holder.py")" 1009 1080 <"$work/hold" >"$work/holder" &
exec 7>"$work/hold"
wait_in_file "$work/holder" "holding "
echo "stranger: $(head -1 "$work/holder") ports" >&2

# Every socket of the service's whose peer is a port the holder listens on at that moment, a line
# each time it is seen.
watch_reaches() {
  local held
  while :; do
    held="$(ss -Htlne 'sport >= :1009' | awk '/uid:65534 / { sub(/.*:/, "", $4); print $4 }')"
    ss -Htnp 'dport >= :1009' | grep -F '"OxwService.exe"' |
      awk -v held="$held" 'BEGIN { split(held, ports, "\n"); for (i in ports) h[ports[i]] = 1 }
        { port = $5; sub(/.*:/, "", port); if (port in h) print }'
    sleep 0.02
  done
}
watch_reaches >"$work/reached" &

held_by_holder() {
  ss -Htlne "sport = :$1" | grep -q 'uid:65534 '
}

# Sends the command ($2) and prints the port it answers, which no other user may listen on.
own_port() {
  local reply port
  reply="$(send "$2")"
  port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$reply")"
  [[ -n "$port" ]] || fail "$1: no port in [$reply]"
  ! held_by_holder "$port" || fail "$1: port $port, which another user listens on, was handed out"
  echo "$port"
}

# The holder takes the port, which nobody listens on yet.
hold() {
  echo "$1" >&7
  wait_in_file "$work/holder" "held $1"
}

# name | the command that makes the object, if any | the start | its channel's name after the prefix
while IFS='|' read -r name create start channel; do
  [[ -z "$name" ]] && continue
  if [[ "$channel" == InputStream.* ]]; then
    # The port the stream was made with is taken before its start listens there.
    made="$(own_port "$name" "$create")"
    hold "$made"
    port="$(own_port "$name" "$start")"
    ((port != made)) || fail "$name: the start answered port $made, which the holder took"
    ss -Htln "sport = :$port" | grep -q . || fail "$name: nobody listens on port $port"
    wait_logged "(warning) OpenChannel: port $made of input stream 1's channel is taken; it is given up"
    echo "$name: made with port $made, taken; started on port $port" >&2
    continue
  fi
  [[ -n "$create" ]] && expect_reply "$create" 'response_code: SUCCESS'
  # The preview's port is taken before the interface listens there: the service sends nothing
  # to it, gives it up, and the next start answers another.
  first="$(own_port "$name" "$start")"
  hold "$first"
  wait_logged "(warning) MessagePort: port $first of com.norva.vel.OxaWebcamUtility.$channel is held by another user; it is given up"
  second="$(own_port "$name" "$start")"
  ((first != second)) || fail "$name: port $first was handed out again"
  echo "$name: port $first taken and given up; then port $second" >&2
done <<TABLE
input stream|command_type: INPUT_STREAM_CREATE input_streams { id: 1 type: SCREEN_CAPTURE }|command_type: INPUT_STREAM_START_STREAM input_streams { id: 1 }|InputStream.1
camera preview||command_type: CAMERA_START_PREVIEW $device|CameraPreview.Desk Cam.Desk Cam
stream preview|command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: 4242 host_description: "probe.exe" }|command_type: STREAM_REQUEST_START_PREVIEW stream_requests { host_pid: 4242 host_description: "probe.exe" }|AppPreview.4242
scene preview||command_type: SCENE_START_PREVIEW scenes { id: 0 }|ScenePreview.0
TABLE
# Past a few turns of every preview's streamer.
sleep 1
[[ ! -s "$work/reached" ]] || fail "the service reached the holder: $(head -3 "$work/reached")"
