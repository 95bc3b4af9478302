# A front end's stream request: the reply names its App port and scene 0; a new scene assignment
# is announced until the front end acknowledges it; keep-alives hold the request, and silence
# ends it ten seconds after the last one.
source "$(dirname "$0")/common.sh"

install_and_start
# The user interface's ear for stream-request events.
"$cli" listen StreamRequestEvent --reply 'response_code: SUCCESS' --count 1 >"$work/created" &
wait_listening 1005
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
host='stream_requests { host_pid: 4242 host_description: "Zoom.exe" }'
reply="$(send "command_type: STREAM_REQUEST_CREATE $host")"
[[ "$reply" == *"response_code: SUCCESS"* ]] || fail "the create answered [$reply]"
[[ "$reply" == *"scenes { transition_type: DIRECT id: 0 transition_length: 1000 }"* ]] ||
  fail "the create answered [$reply]"
port="$(sed -n 's/.*assigned_port: \([0-9]*\).*/\1/p' <<<"$reply")"
[[ -n "$port" ]] || fail "no port in [$reply]"
expect_reply 'command_type: STREAM_REQUEST_GET_ALL_LIST' 'stream_requests { host_pid: 4242 host_description: "Zoom" }'

# Moving every request to scene 0 again: the activation repeats until it is answered SUCCESS.
"$cli" listen "$port" --reply 'response_code: ERROR' --count 3 >"$work/refused" &
refused=$!
wait_listening "$port"
expect_reply 'command_type: STREAM_DECK_SCENE_DEFAULT' 'response_code: SUCCESS'
wait "$refused"
expect_equal "$(grep -c 'command_type: STREAM_REQUEST_ACTIVATED scenes {.* id: 0' "$work/refused")" 3
"$cli" listen "$port" --reply 'response_code: SUCCESS' --count 1 >"$work/acknowledged"
grep -q 'STREAM_REQUEST_ACTIVATED' "$work/acknowledged" || fail "no activation after refusals"
timeout 1 "$cli" listen "$port" --reply 'response_code: SUCCESS' --count 1 >"$work/after" || true
[[ ! -s "$work/after" ]] || fail "an acknowledged activation was sent again: $(cat "$work/after")"

# The time-out is an event, sent in turn after those queued before it: the rescan that leaving
# headless mode queued (it opens the camera) and the CREATED event. Once CREATED has arrived, only
# short events are left, so the time-out below is handled when it falls due.
for _ in $(seq 3000); do
  [[ -s "$work/created" ]] && break
  sleep 0.01
done
grep -qF 'stream_requests { event: CREATED host_pid: 4242 host_description: "Zoom" }' \
  "$work/created" || fail "no CREATED event: [$(cat "$work/created")]"

# Microseconds on the wall clock.
now_us() { echo "${EPOCHREALTIME/./}"; }
sleep_until_us() {
  local left=$(($1 - $(now_us)))
  ((left <= 0)) || sleep "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))"
}
for keepalive in 1 2 3; do
  ((keepalive == 1)) || sleep 1
  # The service takes the keep-alive between these two stamps.
  sent=$(now_us)
  expect_reply "command_type: SERVICE_LOG_MESSAGE log_message: \"alive\" $host" 'response_code: SUCCESS'
  answered=$(now_us)
done
# Short of the ten seconds the request is still there. A sanitized client and service need a
# longer margin to ask and answer (tests/lib.sh).
margin_us=$(($(scaled 1) * 1000000))
sleep_until_us $((sent + 10000000 - margin_us))
expect_reply 'command_type: STREAM_REQUEST_GET_ALL_LIST' 'host_pid: 4242'
for _ in $(seq "$(scaled 300)"); do
  [[ "$(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')" != *"host_pid: 4242"* ]] && break
  sleep 0.01
done
gone=$(now_us)
[[ "$(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')" != *"host_pid: 4242"* ]] ||
  fail "the request did not time out"
((gone - sent >= 10000000 && gone - answered <= 10000000 + margin_us)) ||
  fail "the request went $(((gone - answered) / 1000)) ms after its last keep-alive"
wait_logged "(error) StreamRequestEvent::Send: got a stream request time out event"
wait_logged "DestroyStreamRequest: destroying stream request 4242"
