# A service that takes every connection and never answers: the camera streams its placeholder,
# and closing it (the probe's release of the filter after its summary line) returns within the
# 5 s a stream-request destroy may take, not after the registration's 35 s wait for a reply.
source "$(dirname "$0")/common.sh"

"$regsvr32" /s "$(build filter6-x64)" || fail "regsvr32 failed"
python3 -c '
import socket
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 1001))
listener.listen(64)
held = []
while True:
    held.append(listener.accept()[0])
' &
wait_listening 1001

"$probe" --frames 3 >"$work/probe.out" 2>&1 &
probe_pid=$!
summary=""
for _ in $(seq 4000); do
  if grep -q '^samples=' "$work/probe.out"; then
    summary=$(date +%s%N)
    break
  fi
  kill -0 "$probe_pid" 2>/dev/null || break
  sleep 0.01
done
[[ -n "$summary" ]] || fail "no summary line: $(cat "$work/probe.out")"
while kill -0 "$probe_pid" 2>/dev/null; do
  (( ($(date +%s%N) - summary) / 1000000 <= 6000 )) || fail "the probe still runs 6 s after its summary"
  sleep 0.01
done
wait "$probe_pid" || fail "the probe failed: $(cat "$work/probe.out")"
grep -q '^samples=3 .* width=1280 height=720 format=I420$' "$work/probe.out" \
  || fail "summary: $(grep '^samples=' "$work/probe.out")"
