# The detector program's entry: the required switch, a second detector, a missing pairing service,
# and the end of the detector with the pairing service that started it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
installed="$1"
sc="$2"
cli="$3"
named="$4/oxw-named"
wl_client="$4/wl-client"

work="$(mktemp -d)"
cleanup() {
  "$sc" shutdown >/dev/null 2>&1 || true
  kill $(jobs -p) 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$OXW_ROOT/Windows/MessageBoxes.log" >&2 2>/dev/null || true
  exit 1
}

export OXW_ROOT="$work/root"
program_folder="$OXW_ROOT/Program Files/Norva/Oxa Webcam Utility Pro"
mkdir -p "$OXW_ROOT/ProgramData/Norva/Oxa Webcam Utility" "$OXW_ROOT/Program Files/Norva" \
  "$OXW_ROOT/Windows"
cp -r "$installed" "$program_folder"
detector="$program_folder/OxwUPNPSV.exe"
boxes="$OXW_ROOT/Windows/MessageBoxes.log"

# The program carries a version block, whose FileVersion it reads for its start line.
readelf -n "$detector" | grep -A1 OXWVER \
  | grep -qF "$(printf 'FileVersion\0001.1.5.20' | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" \
  || fail "no version block with FileVersion 1.1.5.20"

# Without the switch: the message on standard error and in the message-box log, exit code 1.
set +e
err="$("$detector" 2>&1 >/dev/null)"
rc=$?
set -e
[[ $rc -eq 1 ]] || fail "exit code $rc without /TAVSERVICE"
[[ "$err" == *"This application cannot start directly."* ]] || fail "standard error: [$err]"
grep -qF "This application cannot start directly." "$boxes" || fail "no message-box line"

# Lower case is accepted; without the pairing service's shutdown mutex the detector ends at once.
set +e
out="$(timeout 20 "$detector" /tavservice 2>&1)"
rc=$?
set -e
[[ $rc -eq 0 ]] || fail "exit code $rc without the shutdown mutex"
[[ "$out" == "Norva Wireless Server" ]] || fail "output without the shutdown mutex: [$out]"
[[ "$(wc -l <"$boxes")" -eq 1 ]] || fail "a message box without the shutdown mutex"

# "/LOG" as the fourth argument sends the debug lines to the debug mailslot.
"$4/oxw-mailslot" create '\\.\mailslot\Camvex\DEBSTR' --everyone >"$work/debug.txt" &
debug=$!
for _ in $(seq 1000); do
  grep -q created "$work/debug.txt" 2>/dev/null && break
  sleep 0.01
done
timeout 20 "$detector" /TAVSERVICE /targetid 0123 /log >/dev/null 2>&1 || fail "/LOG run failed"
for _ in $(seq 1000); do
  grep -q "Program Start!!" "$work/debug.txt" && break
  sleep 0.01
done
kill $debug
grep -q "Program Start!!" "$work/debug.txt" || fail "no debug line: $(head -3 "$work/debug.txt")"

# The pairing service starts the detector; a second one ends quietly.
"$cli" listen 1001 --reply 'response_code: SUCCESS global_settings { log_level: LOG_LEVEL_DEBUG }' \
  >/dev/null &
wait_listening 1001
"$sc" --service OxwPairingService install >/dev/null
"$sc" --service OxwPairingService start >/dev/null
running=0
for _ in $(seq 1000); do
  if "$named" query mutex "Oxw TAVPairing Mutex Created" >/dev/null 2>&1; then
    running=1
    break
  fi
  sleep 0.01
done
[[ $running -eq 1 ]] || fail "the pairing service's detector did not start"
# The device server answers a registration in 20 bytes with the version echoed and lists no
# camera; the wireless library answers a power event.
reply="$("$wl_client" register)" || fail "no registration reply"
[[ "$reply" == "kind=0x03000020 size=20 error=0x00000000 version=0x00010001 client=0x"* ]] \
  || fail "registration reply [$reply]"
listed="$("$wl_client" --timeout 300 list)"
[[ "$(wc -l <<<"$listed")" -eq 1 ]] || fail "cameras listed: [$listed]"
answer="$("$wl_client" service-control 13 7 | tail -1)" || fail "no service-control answer"
[[ "$answer" == "kind=0x03000090 size=20 error=0x00000000 client=0x"* ]] \
  || fail "service-control answer [$answer]"
set +e
out="$(timeout 20 "$detector" /TAVSERVICE /TARGETID 0123 2>&1)"
rc=$?
set -e
[[ $rc -eq 0 ]] || fail "exit code $rc of a second detector"
[[ "$out" == "Norva Wireless Server" ]] || fail "a second detector said [$out]"

# Stopping the pairing service abandons its mutex: the detector ends, its stopped event set.
stopped="NORVA-OXALIB-WIRELESSLIB-ServiceStopped"
"$named" query event "$stopped" | grep -qx "SIGNALLED: 0" \
  || fail "stopped event before the end: $("$named" query event "$stopped")"
"$named" wait event "$stopped" 60000 >"$work/stopped.txt" &
waiter=$!
for _ in $(seq 1000); do
  "$named" query event "$stopped" | grep -q "^HOLDERS: .* $waiter" && break
  sleep 0.01
done
"$sc" --service OxwPairingService stop >/dev/null
for _ in $(seq 1000); do
  "$named" query mutex "Oxw TAVPairing Mutex Created" >/dev/null 2>&1 || break
  sleep 0.01
done
"$named" query mutex "Oxw TAVPairing Mutex Created" >/dev/null 2>&1 \
  && fail "the detector outlived the pairing service"
wait $waiter || fail "stopped event: $(cat "$work/stopped.txt")"
