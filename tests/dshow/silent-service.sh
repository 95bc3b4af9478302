# A service that takes every connection and never answers: the camera streams its placeholder,
# and closing it (the probe's release of the filter after its summary line) returns within the
# 5 s a stream-request destroy may take, not after the registration's 35 s wait for a reply.
source "$(dirname "$0")/common.sh"

"$regsvr32" /s "$(build filter6-x64)" || fail "regsvr32 failed"
start_silent_service 1001

# Line-buffered, so that each line is in the file when it is printed.
"$line_buffered" "$probe" --frames 3 >"$work/probe.out" 2>&1 &
probe_pid=$!
ends_within_after_line "$probe_pid" "$work/probe.out" '^samples=' 6
wait "$probe_pid" || fail "the probe failed: $(cat "$work/probe.out")"
grep -q '^samples=3 .* width=1280 height=720 format=I420$' "$work/probe.out" \
  || fail "summary: $(grep '^samples=' "$work/probe.out")"
