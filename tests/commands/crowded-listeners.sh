# Under the port rule of the system the service is made for, another user (nobody) listens on 82
# ports of the pool, 1009 to 1090, and on tens of thousands of other ports: ten stream requests
# sent at once are each answered SUCCESS with a port of the ten left, all within a second.
source "$(dirname "$0")/../service/common.sh"
here="$(dirname "$0")"

sysctl -qw net.ipv4.ip_unprivileged_port_start=0
install_and_start
# A headless request rescans the devices, whose proxy would take a port of the ten.
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'

# Nobody's listeners on the free ports from the first to the last, a process of them, with
# descriptors enough; the system's own interpreter, since one installed under root's home is out
# of nobody's reach.
crowd() {
  ulimit -n $(($2 - $1 + 100))
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I -c '
import signal, socket, sys
held = []
for port in range(int(sys.argv[1]), int(sys.argv[2]) + 1):
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", port))
        listener.listen(0)
        held.append(listener)
    except OSError:
        listener.close()
print(f"listening {len(held)}", flush=True)
signal.pause()
' "$1" "$2" >"$work/crowd.$1" 2>&1
}
# 16,000 a process, each in the background of its own.
crowds=(10000 26000 42000)
for first in "${crowds[@]}"; do
  crowd "$first" $((first + 15999)) &
done
# The pool's holder lives as long as its pipe is open.
mkfifo "$work/hold"
setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I \
  -c "$(cat "$here/port-holder.py")" 1009 1090 <"$work/hold" >"$work/holder" &
exec 7>"$work/hold"
for first in "${crowds[@]}"; do
  wait_in_file "$work/crowd.$first" "listening "
done
wait_in_file "$work/holder" "holding 82"
crowded="$(cat "$work"/crowd.* | awk '{ total += $2 } END { print total }')"
((crowded > 45000)) || fail "nobody listens on $crowded other ports only"
echo "nobody's other listeners: $crowded" >&2

cat "$here/wire.py" "$here/stream-request-burst.py" | python3 -I - 10 >"$work/burst" ||
  fail "the requests were not sent: $(cat "$work/burst")"
cat "$work/burst" >&2
bound="$(scaled 1)"
awk -v bound="$bound" \
  '$2 != 1 || $4 < 1091 || $4 > 1100 || $6 > bound { bad = 1 } END { exit bad }' "$work/burst" || fail "not every request was answered SUCCESS with a free port within $bound s"
(($(awk '{ print $4 }' "$work/burst" | sort -u | wc -l) == 10)) ||
  fail "the ten requests were not answered ten ports"
