# The user interface streams a screen capture into an input stream shown full size in scene 0,
# which a video application (vcam-probe) plays, while a process of another user (nobody) races
# its first connection, starts the stream again and connects at once while the interface
# streams, or starts it and connects before the interface's own start; and while the interface,
# its sender hung, starts the stream again with a new sender. The application shows the picture
# of the interface's (new) sender and that sender stays connected. Run with the service
# scenarios' arguments and vcam-probe.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
probe="$5"
here="$(dirname "$0")"
cp -r "$installed/../../../Windows/System32" "$OXW_ROOT/Windows/"
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
"$OXW_ROOT/Windows/System32/regsvr32.exe" /s "$program_folder/oxa-webcam-utility-filter6-x64.ax" \
  || fail "regsvr32 failed"
install_and_start

reply="$(send 'command_type: INPUT_STREAM_CREATE input_streams { id: 1 type: SCREEN_CAPTURE }')"
port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$reply")"
[[ -n "$port" ]] || fail "the screen capture was not created: $reply"

# A sender of frames for the seconds given, with the options of input-stream-sender.py: as root
# (the interface) of the colour given first, or as nobody of red; its lines go to the file.
interface_sends() {
  cat "$here/wire.py" "$here/input-stream-sender.py" \
    | python3 -I - "$port" "$@" >"$work/interface" 2>&1 &
  interface=$!
}
stranger_sends() {
  # The system's own interpreter: one installed under root's home is out of nobody's reach.
  cat "$here/wire.py" "$here/input-stream-sender.py" \
    | setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I - "$port" red "$@" \
      >"$work/stranger" 2>&1 &
  stranger=$!
}

# The colour of the application's picture: blue, green or red when that one alone is lit, else
# "other" and the averages of blue, green and red.
application_colour() {
  "$probe" --format RGB32 --frames 10 --raw "$work/last.raw" >"$work/probe.out" 2>&1 \
    || fail "$1: the probe failed: $(tail -3 "$work/probe.out")"
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
pixels = len(data) // 4
blue, green, red = (sum(data[at::4]) // max(pixels, 1) for at in range(3))
named = [name for name, value in (("blue", blue), ("green", green), ("red", red)) if value > 200]
print(named[0] if len(named) == 1 and min(blue, green, red) < 50 else f"other {blue} {green} {red}")
' "$work/last.raw"
}

# Fails unless the application's picture is the interface's, of the colour given (blue unless
# told). A picture of no colour yet (the interface's frames not in the scene yet, as on a loaded
# machine) is looked at again for a few seconds; a colour, never.
expect_interface_picture() {
  local expected="${2:-blue}"
  for _ in 1 2 3 4; do
    colour="$(application_colour "$1")"
    [[ "$colour" == other* ]] || break
    sleep 1
  done
  [[ "$colour" == "$expected" ]] || fail "$1: the application shows $colour, not the interface's $expected"
}

# Waits for the interface's sender to end and fails unless every frame went out.
expect_interface_connected() {
  wait "$interface" || fail "$1: the interface's sender: $(cat "$work/interface")"
  grep -q '^sent [0-9]*$' "$work/interface" || fail "$1: the interface's sender: $(cat "$work/interface")"
}

start_stream() {
  local reply
  reply="$(send 'command_type: INPUT_STREAM_START_STREAM input_streams { id: 1 }')"
  [[ "$reply" == *"assigned_port: $port"* ]] || fail "$1: the stream did not start: $reply"
}

# The scene takes the stream in once it has the size of its frames.
start_stream placing
interface_sends blue 2
expect_reply 'command_type: SCENE_ADD_INPUT_STREAM scenes { id: 0 } input_streams { id: 1 frame_modifier { layout { fit_option: FILL } } }' \
  'response_code: SUCCESS'
expect_interface_connected placing

# The case's name, then the steps it runs.
while read -r case; do
  [[ -z "$case" ]] && continue
  expect_reply 'command_type: INPUT_STREAM_STOP_STREAM input_streams { id: 1 }' 'response_code: SUCCESS'
  colour=blue
  case "$case" in
  racing-first-connection)
    # The stranger spins on connect before the stream starts, so it comes first.
    stranger_sends 8 --spin
    sleep 0.5
    start_stream "$case"
    interface_sends blue 6
    ;;
  restart-and-connect)
    start_stream "$case"
    interface_sends blue 6
    wait_in_file "$work/interface" connected
    expect_interface_picture "$case: before the stranger"
    stranger_sends 4 --spin --restart 1
    wait_in_file "$work/stranger" "restarted "
    grep -qx "restarted $port" "$work/stranger" || fail "$case: the start again answered $(cat "$work/stranger")"
    ;;
  starting-before-the-interface)
    # The stranger's start comes first, and its connections follow at once.
    stranger_sends 8 --spin --restart 1
    wait_in_file "$work/stranger" "restarted "
    sleep 0.5
    start_stream "$case"
    interface_sends blue 6
    ;;
  hung-sender-restart)
    start_stream "$case"
    interface_sends blue 30
    wait_in_file "$work/interface" connected
    expect_interface_picture "$case: before the hang"
    # Stopped, its connection open: the interface starts the stream again for a new sender.
    kill -STOP "$interface"
    hung=$interface
    start_stream "$case"
    interface_sends green 6
    colour=green
    ;;
  esac
  wait_in_file "$work/interface" connected
  sleep 1
  expect_interface_picture "$case" "$colour"
  expect_interface_connected "$case"
  [[ -n "${hung:-}" ]] && kill -KILL "$hung" && hung=
  wait "$stranger" || true
  echo "$case: the interface's picture, its sender connected; stranger: $(tail -1 "$work/stranger")" >&2
done <<'TABLE'
racing-first-connection
restart-and-connect
starting-before-the-interface
hung-sender-restart
TABLE
logged "LoopbackServer: closing a peer that is not of user 0" \
  || fail "no stranger was closed"
