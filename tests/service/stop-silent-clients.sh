# A user interface whose event channels take every connection and never answer, and three front
# ends whose App channels do the same: an event waits on the interface, an activation on each
# front end, and a command forwarded to one holds the Command channel; the stop of the manager
# still ends within 10 s, with exit code 0.
source "$(dirname "$0")/common.sh"

for port in 1004 1005 1006 1007 1008; do
  start_silent_service "$port"
done
install_and_start
ports=()
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
for pid in 5001 5002 5003; do
  reply="$(send "command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: $pid host_description: \"Zoom.exe\" }")"
  [[ "$reply" == *"response_code: SUCCESS"* ]] || fail "the create of $pid answered [$reply]"
  port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$reply")"
  [[ -n "$port" ]] || fail "no port in [$reply]"
  start_silent_service "$port"
  ports+=("$port")
done
# A new activation for every request, each waiting on its client.
expect_reply 'command_type: STREAM_DECK_SCENE_DEFAULT' 'response_code: SUCCESS'
send 'command_type: STREAM_REQUEST_MUTE stream_requests { host_pid: 5001 }' >/dev/null &
# The first client holds two connections: its activation and the forwarded mute.
for _ in $(seq 1000); do
  (($(ss -Htn state established "dport = :${ports[0]}" | wc -l) >= 2)) && break
  sleep 0.01
done
(($(ss -Htn state established "dport = :${ports[0]}" | wc -l) >= 2)) ||
  fail "the mute did not reach its client: $(ss -Htn state established "dport = :${ports[0]}")"

# The interface holds the event in flight.
for _ in $(seq 1000); do
  (($(ss -Htn state established "( dport = :1004 or dport = :1005 )" | wc -l) >= 1)) && break
  sleep 0.01
done
(($(ss -Htn state established "( dport = :1004 or dport = :1005 )" | wc -l) >= 1)) ||
  fail "no event reached the interface"

started=$(date +%s%N)
"$sc" stop >/dev/null || fail "the stop failed: $("$sc" query | tr '\n' ' ')"
took=$((($(date +%s%N) - started) / 1000000))
echo "stop took $took ms"
((took <= 10000)) || fail "the stop took $took ms"
expect_equal "$(query STATE)" STOPPED
expect_equal "$(query WIN32_EXIT_CODE)" 0
logged "oxw service done" || fail "the service did not end in order"
