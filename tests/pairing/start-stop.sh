# The service starts the detector once, holding the shutdown mutex, under this installation's
# target identifier; a stop ends it with exit code 0 and abandons the mutex, which ends the
# detector; a stop during the manager's one-second start pause is seen as well.
source "$(dirname "$0")/common.sh"

fake_service
[[ "$(psc install)" == "Service installed successfully" ]] || fail "install"
psc start >/dev/null || fail "start"
wait_listening 1003
wait_nonempty "$OXW_DETECTOR_STUB/mutex"
pid="$(query PID)"

mapfile -t argv <"$OXW_DETECTOR_STUB/argv"
expect_equal "${#argv[@]}" 4
expect_equal "${argv[0]}" OxwUPNPSV.exe
expect_equal "${argv[1]}" /TAVSERVICE
expect_equal "${argv[2]}" /TARGETID
[[ "${argv[3]}" =~ ^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$ ]] \
  || fail "target id [${argv[3]}]"
target="${argv[3]}"

# The mutex was the service's before the detector ran, and the detector came a second later.
expect_equal "$(sed -n 's/^owner=//p' "$OXW_DETECTOR_STUB/mutex")" "$pid"
delay="$(sed -n 's/^start_delay_ms=//p' "$OXW_DETECTOR_STUB/mutex")"
# Start times count in clock ticks (10 ms), so a thousand milliseconds may read one tick less.
((delay >= 990)) || fail "the detector started ${delay} ms after the service"
"$named" query mutex NORVA-OXALIB-MAINSERVER-Shutdown >"$work/mutex.txt" || fail "no mutex"
grep -qx "OWNER_PID: $pid" "$work/mutex.txt" || fail "mutex owner: $(cat "$work/mutex.txt")"
grep -qx "MODE: 0600" "$work/mutex.txt" || fail "mutex security: $(cat "$work/mutex.txt")"

psc stop >/dev/null || fail "stop"
expect_equal "$(query WIN32_EXIT_CODE)" 0
wait_nonempty "$OXW_DETECTOR_STUB/ended"
expect_equal "$(cat "$OXW_DETECTOR_STUB/ended")" abandoned
pairing_logged "(info) oxw pairing service done" || fail "no end line"

# The same target identifier on the next start.
rm -f "$OXW_DETECTOR_STUB"/*
psc start >/dev/null || fail "restart"
wait_nonempty "$OXW_DETECTOR_STUB/argv"
expect_equal "$(sed -n 4p "$OXW_DETECTOR_STUB/argv")" "$target"
psc stop >/dev/null || fail "second stop"

# A stop while the manager pauses before the detector: still a clean stop.
rm -f "$OXW_DETECTOR_STUB"/*
psc start >/dev/null || fail "third start"
psc stop >/dev/null || fail "stop in the pause"
expect_equal "$(query WIN32_EXIT_CODE)" 0
expect_equal "$(query PID)" 0
