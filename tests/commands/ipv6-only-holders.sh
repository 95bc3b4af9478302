# Under the port rule of the system the service is made for, where any user may listen on any
# port, another user's IPv6-only listeners on [::] take no connection to 127.0.0.1 and keep no one
# from listening there. With one on the port a scene's preview was answered, or with one on every
# port of the pool before the commands, a scene's preview reaches the interface's listener on
# 127.0.0.1, and previews, input streams and stream requests are answered SUCCESS with a port.
source "$(dirname "$0")/../service/common.sh"
here="$(dirname "$0")"

sysctl -qw net.ipv4.ip_unprivileged_port_start=0
install_and_start
expect_reply 'command_type: SCENE_CREATE scenes { id: 5 }' 'response_code: SUCCESS'

# Sends the command ($2) and prints the port its SUCCESS answers.
answered_port() {
  local reply port
  reply="$(send "$2")"
  [[ "$reply" == *'response_code: SUCCESS'* ]] || fail "$1: [$2] answered [$reply]"
  port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$reply")"
  [[ -n "$port" ]] || fail "$1: no port in [$reply]"
  echo "$port"
}

# Another user's IPv6-only listeners from the first port to the last, then on each port written
# to descriptor 7; the system's own interpreter, since one installed under root's home is out of
# nobody's reach.
start_holder() {
  rm -f "$work/hold"
  mkfifo "$work/hold"
  setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I \
    -c "$(cat "$here/port-holder.py")" "$1" "$2" ipv6-only <"$work/hold" >"$work/holder" &
  holder=$!
  exec 7>"$work/hold"
  wait_in_file "$work/holder" "holding "
}

stop_holder() {
  exec 7>&-
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}

# case | the holder's ports before the commands | whether it takes the preview's port after | scene
while IFS='|' read -r name before after scene; do
  [[ -z "$name" ]] && continue
  start_holder $before
  echo "$name: holding $(head -1 "$work/holder" | cut -d' ' -f2) ports" >&2
  port="$(answered_port "$name" "command_type: SCENE_START_PREVIEW scenes { id: $scene }")"
  if [[ "$after" == yes ]]; then
    echo "$port" >&7
    wait_in_file "$work/holder" "held $port"
  fi
  ss -Htln "sport = :$port" | grep -q '\[::\]' || fail "$name: nobody listens on [::]:$port"
  # An idle scene's preview opens with the scene's command and sends no frame yet.
  timeout "$(scaled 20)" "$cli" listen "$port" --stream --count 1 >"$work/preview" ||
    fail "$name: the preview did not reach the interface's listener on 127.0.0.1:$port"
  grep -q "scenes {.* id: $scene " "$work/preview" ||
    fail "$name: not scene $scene's preview: $(cat "$work/preview")"
  ! logged "MessagePort: port $port of " || fail "$name: port $port was given up"
  expect_reply "command_type: SCENE_STOP_PREVIEW scenes { id: $scene }" 'response_code: SUCCESS'
  stream=$((scene + 1))
  made="$(answered_port "$name" \
    "command_type: INPUT_STREAM_CREATE input_streams { id: $stream type: SCREEN_CAPTURE }")"
  started="$(answered_port "$name" \
    "command_type: INPUT_STREAM_START_STREAM input_streams { id: $stream }")"
  ss -Htln "src 127.0.0.1:$started" | grep -q . ||
    fail "$name: input stream $stream does not listen"
  request="stream_requests { host_pid: $((4200 + scene)) host_description: \"probe.exe\" }"
  app="$(answered_port "$name" "command_type: STREAM_REQUEST_CREATE $request")"
  preview="$(answered_port "$name" "command_type: STREAM_REQUEST_START_PREVIEW $request")"
  echo "$name: scene preview $port, input stream $made then $started," \
    "stream request $app, its preview $preview" >&2
  stop_holder
done <<TABLE
the preview's port|1 0|yes|0
every pool port|1001 1100|no|5
TABLE
