# Usage statistics: one stream of about 2.5 s gives its totals; the statistics file is a bare
# APIResponse holding the same figures; they survive a restart, and a SIGKILL in the middle of a
# burst of saves leaves a whole file.
source "$(dirname "$0")/common.sh"

now_ms() {
  date +%s%3N
}

install_and_start
before_create=$(now_ms)
expect_reply "command_type: STREAM_REQUEST_CREATE $(request 4242)" 'response_code: SUCCESS'
after_create=$(now_ms)
sleep 2.5
before_destroy=$(now_ms)
expect_reply "command_type: STREAM_REQUEST_DESTROY $(request 4242)" 'response_code: SUCCESS'
after_destroy=$(now_ms)
# The App streamer counts whole seconds of the turns it finished between the two commands.
least=$(( (before_destroy - after_create - 100) / 1000 ))
most=$(( (after_destroy - before_create) / 1000 ))
stats="$(send 'command_type: ANALYTICS_GET_STATS')"
seconds="$(sed -n 's/.* last_stream_duration: \([0-9]*\) .*/\1/p' <<<"$stats")"
(( seconds >= least && seconds <= most && seconds >= 2 )) ||
  fail "a stream of $(( before_destroy - after_create )) ms lasted [$seconds] s: $stats"
for field in "total_stream_duration: $seconds" "avg_stream_duration: $seconds" \
  'max_num_simultaneous_channels: 1' 'avg_num_simultaneous_channels: 1' 'total_streams: 1' \
  'total_wifi_streams: 0' 'uuid: "0"' \
  "stream_requests { host_description: \"Zoom\" host_version: \"\" total_stream_duration: $seconds total_status_duration: 0 dynamic_driver_used: false }"; do
  [[ "$stats" == *"$field"* ]] || fail "no [$field] in [$stats]"
done

# The file: the reply's figures without a response code, nothing before or around them.
decoded_stats >"$work/decoded"
grep -qx "  total_streams: 1" "$work/decoded" || fail "the file holds $(cat "$work/decoded")"
grep -qx "  last_stream_duration: $seconds" "$work/decoded" || fail "the file holds $(cat "$work/decoded")"
grep -qx '  host_description: "Zoom"' "$work/decoded" || fail "the file holds $(cat "$work/decoded")"
unexpected="$(grep -v -e '^ ' -e '^}' -e '^analytics {' -e '^stream_requests {' "$work/decoded" || true)"
[[ -z "$unexpected" ]] || fail "the file holds more than the figures: $unexpected"
cmp -s "$data/Stats/stats" <(protoc --proto_path="$proto" \
  --encode=oxwservice.common.protobuf.APIResponse OxwServiceAPI.proto <"$work/decoded") ||
  fail "the file is not exactly the encoded figures"

stop_service
restart_service
expect_equal "$(send 'command_type: ANALYTICS_GET_STATS')" "$stats"

# Twenty virtual cameras end at once: each ended stream is a change that the statistics file's
# saver writes, several of them in one save when they come faster than the disk takes them. The
# service is frozen until it is caught with a save half done (its temporary file beside the
# statistics file) and then killed; a burst that ends before one is caught is followed by
# another.
service_pid="$(query PID)"
(( service_pid > 0 )) || fail "no service process to kill"
caught=0
for round in $(seq 10); do
  for pid in $(seq 5001 5020); do
    expect_reply "command_type: STREAM_REQUEST_CREATE $(request "$pid")" 'response_code: SUCCESS'
  done
  sleep 1.2
  send 'command_type: STREAM_REQUEST_DESTROY_ALL' >/dev/null &
  ending=$!
  for _ in $(seq 5000); do
    kill -STOP "$service_pid"
    if compgen -G "$data/Stats/stats.tmp.*" >/dev/null; then
      caught=1
      break
    fi
    kill -CONT "$service_pid"
    kill -0 "$ending" 2>/dev/null || break
  done
  (( caught )) && break
  wait "$ending" 2>/dev/null || true
done
kill -KILL "$service_pid"
wait "$ending" 2>/dev/null || true
wait_stopped
(( caught )) || fail "the service was never caught in the middle of a save"
decoded_stats >"$work/killed"
restart_service
after="$(send 'command_type: ANALYTICS_GET_STATS')"
# The figures of one whole save: the first stream and some of the bursts' streams, each of them
# counted in the totals and the averages alike.
streams="$(sed -n 's/^  total_streams: //p' "$work/killed")"
(( streams >= 1 && streams <= 1 + 20 * round )) || fail "after the kill the file holds $(cat "$work/killed")"
[[ "$after" == *" max_num_simultaneous_channels: 20 avg_num_simultaneous_channels: 10 total_streams: $streams "* ]] ||
  fail "after the kill the figures are $after; the file held $(cat "$work/killed")"

# While the statistics file cannot be written (a folder in its place), no reply waits for a write
# that failed already: a scene list asked behind ten requests for the statistics is answered
# within 1.5 s, and the figures reach the file by the saver's next try once it can be written.
rm -f "$data/Stats/stats"
mkdir "$data/Stats/stats"
expect_reply 'command_type: ANALYTICS_CLEAR_STATS' 'response_code: SUCCESS'
wait_logged 'DataCollector::Save: error opening file'
askers=()
for _ in $(seq 10); do
  send 'command_type: ANALYTICS_GET_STATS' >/dev/null &
  askers+=($!)
done
# Behind them: once all ten are connected, unless they were answered before that.
for _ in $(seq 500); do
  (( $(ss -Htn state established 'dport = :1001' | wc -l) >= 10 )) && break
  kill -0 "${askers[@]}" 2>/dev/null || break
  sleep 0.01
done
before_list=$(now_ms)
expect_reply 'command_type: SCENE_GET_LIST' 'response_code: SUCCESS'
waited=$(( $(now_ms) - before_list ))
(( waited <= 1500 )) || fail "the scene list waited $waited ms behind the statistics"
wait "${askers[@]}"
rmdir "$data/Stats/stats"
wait_nonempty "$data/Stats/stats"
grep -q '^  total_streams: 0$' <(decoded_stats) || fail "the file holds $(decoded_stats)"
