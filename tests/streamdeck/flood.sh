# An application that stops reading while a local process pushes the key state 1,000 times a
# second for 10 s: the plug-in keeps at most the newest image of each key waiting, so its peak
# resident memory stays within 32 MB; once the application reads again each key ends on the last
# push, and a key that appears then gets its image from the next push.
source "$(dirname "$0")/common.sh"
start_service

# Pushes alternate between the scene keys' selected states, each a request/reply on 1102.
cat >"$work/flood.py" <<'PYTHON'
import socket, struct, time
def push(selected):
    state = b"\x08\x03\x3a\x01" + bytes([selected])
    command = b"\x08\xb5\x09\x62" + bytes([len(state)]) + state
    peer = socket.create_connection(("127.0.0.1", 1102))
    peer.sendall(struct.pack("<i", len(command)) + command)
    length = struct.unpack("<i", peer.recv(4, socket.MSG_WAITALL))[0]
    peer.recv(length, socket.MSG_WAITALL)
    peer.close()
start = time.monotonic()
for i in range(10000):
    wait = start + i / 1000 - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    push(i % 5 + 1)
PYTHON

script="$work/script"
{
  appear_seven_keys
  echo 'pause-reading'
  echo "run python3 $work/flood.py"
  echo "run $(push_command 'enabled_scenes: [1, 3] selected_scenes: [0, 6]')"
  echo "run awk '/^VmHWM:/ { print \"peak \" \$2 \" kB\" }' /proc/\$PROGRAM_PID/status"
  echo 'resume-reading'
  echo 'sleep 3000'
  echo 'run echo read again'
  appear com.norva.vel.oxawebcamutility.scene2 N
  echo "run $(wait_requests_command 9)"
  echo "run $(push_command 'selected_scenes: 2')"
  echo 'sleep 2000'
  echo close
} >"$script"

run_probe <"$script" >"$work/output"
expect_equal "$(grep -c '^response_code: SUCCESS$' "$work/output")" 2
# The bound, scaled for a sanitizer build (tests/lib.sh).
bound_mb=$(scaled_memory 32)
peak_kb="$(sed -n 's/^peak \([0-9]*\) kB$/\1/p' "$work/output")"
[[ -n "$peak_kb" ]] || fail "no peak resident memory: $(cat "$work/output")"
echo "peak resident memory $peak_kb kB (bound $bound_mb MB)"
((peak_kb <= bound_mb * 1024)) || fail "peak resident memory $peak_kb kB, over $bound_mb MB"
# Each key's last image before the application read again, in the order of the keys' lists.
sed -n '/^read again$/q;p' "$work/output" | key_images | grep -v '^peak' \
  | awk '{ last[$1] = $2 } END { for (key in last) print key, last[key] }' | sort >"$work/last"
expect_equal "$(cat "$work/last")" "K0 default-on
K1 scene1-enabled
K2 scene2-disabled
K3 scene3-enabled
K4 scene4-disabled
K5 scene5-disabled
K6 startup-on"
expect_equal "$(sed -n '/^read again$/,$p' "$work/output" | key_images)" "read again
K0 default-off
K6 startup-off
K1 scene1-disabled
K2 scene2-selected
N scene2-selected
K3 scene3-disabled
K4 scene4-disabled
K5 scene5-disabled
exit 0"
