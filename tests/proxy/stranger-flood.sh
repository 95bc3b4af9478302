# Four processes of another user connect to the proxy's command port and close again, together
# about 20,000 times a second for 20 s, while the proxy's parent, holding 300 descriptors, asks
# for the proxy's pid every 0.25 s: every request is answered, none later than 1 s.
source "$(dirname "$0")/common.sh"

start_proxy
flooders=()
for flooder in 1 2 3 4; do
  # The system's own interpreter: one installed under root's home is out of nobody's reach.
  setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -I - "$port" 20 5000 \
    <"$(dirname "$0")/connect-flood.py" >"$work/flood.$flooder" &
  flooders+=($!)
done
# Each descriptor of the parent is one more entry for a lookup of its sockets to read.
for _ in $(seq 300); do
  exec {held}</dev/null
done

limit=$(scaled 1)
requests=0
slowest=0
start=${EPOCHREALTIME/./}
for tick in $(seq 0 79); do
  # Every 0.25 s from the start, in microseconds.
  wait_us=$((start + tick * 250000 - ${EPOCHREALTIME/./}))
  ((wait_us <= 0)) || sleep "$(awk -v us="$wait_us" 'BEGIN { printf "%.6f", us / 1e6 }')"
  sent=$EPOCHREALTIME
  send_for_reply 'command_type: PROXY_GET_PID'
  took=$(awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  [[ "$reply" == *"response_code: SUCCESS"*"host_pid: $proxy_pid"* ]] ||
    fail "request $tick during the flood: reply [$reply] after $took s"
  awk -v took="$took" -v limit="$limit" 'BEGIN { exit !(took <= limit) }' ||
    fail "request $tick during the flood was answered after $took s"
  awk -v took="$took" -v slowest="$slowest" 'BEGIN { exit !(took > slowest) }' && slowest=$took
  requests=$((requests + 1))
done
wait "${flooders[@]}"
made=$(cat "$work"/flood.* | awk '{ total += $2 } END { print total + 0 }')
echo "$requests requests answered, the slowest after $slowest s; $made stranger connections" >&2
((made >= 100000)) || fail "the strangers made only $made connections"
kill -0 "$proxy_pid" || fail "the proxy ended"
