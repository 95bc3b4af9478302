# The process that started the proxy is killed (SIGKILL) while the proxy streams its camera, and
# a process of another user takes its id, as ids are reused (here picked through the pid
# namespace's ns_last_pid). The proxy ends in order, closing the camera session, within 5 s of
# the kill, and the other user's process gets no answer on the command port.
if [[ "${OXW_PID_NAMESPACE:-}" != inside ]]; then
  OXW_PID_NAMESPACE=inside exec unshare --pid --fork --mount-proc -- bash "$0" "$@"
fi
unset OXW_PID_NAMESPACE
source "$(dirname "$0")/common.sh"

# The parent: starts the proxy, streams the camera to the frame probe, writes the proxy's pid
# and waits to be killed.
(
  start_proxy
  stream_usb_camera 60
  wait_logged "HandlePropertyEvent: evf was internally started"
  echo "$proxy_pid" >"$work/proxy.pid"
  exec sleep 60
) &
parent=$!
for _ in $(seq 3000); do
  [[ -s "$work/proxy.pid" ]] && break
  kill -0 "$parent" 2>/dev/null || fail "the parent did not get the camera streaming"
  sleep 0.01
done
proxy_pid="$(cat "$work/proxy.pid")"

# The program of the other user's process; nobody may not read the scenario's folder, so it
# comes on the standard input.
cat "$(dirname "$0")/../commands/wire.py" "$(dirname "$0")/impostor.py" >"$work/impostor.py"
killed=$EPOCHREALTIME
kill -KILL "$parent"
wait "$parent" 2>/dev/null || true
# The next process made takes the id after the last one given out. Any other process made first
# (a thread of the proxy) takes it instead, and the other user's process ends to be made again.
status=3
for _ in $(seq 500); do
  echo $((parent - 1)) >/proc/sys/kernel/ns_last_pid
  status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I - "$parent" "$port" \
    <"$work/impostor.py" >"$work/impostor" || status=$?
  ((status == 3)) || break
done
((status == 0)) || fail "no process of another user took the parent's id ($status)"
expect_equal "$(cat "$work/impostor")" "answered 0"

# The proxy, now the child of this namespace's first process, is gone once it is a zombie.
running() { [[ -e /proc/$proxy_pid && "$(awk '{ print $3 }' "/proc/$proxy_pid/stat")" != Z ]]; }
limit=$(scaled 5)
while running; do
  awk -v a="$killed" -v b="$EPOCHREALTIME" -v limit="$limit" 'BEGIN { exit !(b - a <= limit) }' ||
    fail "the proxy still runs $limit s after its parent was killed"
  sleep 0.01
done
expect_orderly_end "terminating oxw proxy: the process it serves is gone"
