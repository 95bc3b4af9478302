# A command of 8 MiB of empty camera entries, far longer than any proxy command, is refused
# before it is parsed: the proxy's memory stays low and it answers the next request.
source "$(dirname "$0")/common.sh"

# The most memory the proxy has held so far, in KiB.
peak_kib() {
  awk '/^VmHWM:/ { print $2 }' "/proc/$proxy_pid/status"
}

start_proxy
expect_reply 'command_type: PROXY_GET_PID' 'response_code: SUCCESS'
before=$(peak_kib)
python3 -c '
import struct, sys
payload = b"\x32\x00" * (4 * 1024 * 1024)
sys.stdout.buffer.write(struct.pack("<i", len(payload)) + payload)
' >"$work/command.bin"
exec {peer}<>"/dev/tcp/127.0.0.1/$port"
cat "$work/command.bin" >&$peer 2>/dev/null || true
timeout 5 cat <&$peer >/dev/null 2>&1 || true
exec {peer}>&-
expect_reply 'command_type: PROXY_GET_PID' 'response_code: SUCCESS'
after=$(peak_kib)
# The bound, scaled for a sanitizer build (tests/lib.sh).
((after - before < $(scaled_memory 64) * 1024)) ||
  fail "the proxy's peak memory grew by $((after - before)) KiB"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
