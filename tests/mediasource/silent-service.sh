# A service that takes every connection and never answers: the source streams its placeholder,
# and stopping it after the last sample returns within the 5 s a stream-request destroy may take,
# not after the registration's 35 s wait for a reply.
source "$(dirname "$0")/common.sh"

start_silent_service 1001
listener=$!
# Line-buffered, so that each line is in the file when it is printed.
"$line_buffered" "$probe" --frames 3 >"$work/probe.txt" 2>&1 &
probe_pid=$!
ends_within_after_line "$probe_pid" "$work/probe.txt" '^sample 3 ' 6
wait "$probe_pid" || fail "the probe failed: $(cat "$work/probe.txt")"
expect_equal "$(tail -n 1 "$work/probe.txt" | sed 's/fps=[0-9.]* first_sample_ms=[0-9]* //')" \
  "samples=3 width=1280 height=720 pitch=3840"
grep -q '^DllCanUnloadNow S_OK$' "$work/probe.txt" || fail "module cannot unload"
