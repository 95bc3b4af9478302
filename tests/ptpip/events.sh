# Events reach a waiting probe, probes are answered during the wait, and a cancelled wait ends.
source "$(dirname "$0")/common.sh"

start_simcam --camera 127.0.0.2
run_probe --host 127.0.0.2 open event cancel-event close >"$work/probe.out" &
probe_pid=$!
until "$simcam_ctl" "$control" probe >/dev/null 2>&1; do sleep 0.05; done
for _ in $(seq 500); do
  grep -q "127.0.0.2 evt in 080000000e000000" "$journal" && break
  sleep 0.01
done
grep -q "127.0.0.2 evt in 080000000e000000" "$journal" || fail "the probe was not answered"
ctl event 0x4002 5 6
wait "$probe_pid"
expect_equal "$(cat "$work/probe.out")" 'open 0x00000000
event 0x00000000 code 0x4002 0x5 0x6
cancel-event 0x800703E3 cancel 0x00000000
close 0x00000000'
stop_simcam
