# Shared by the pairing scenarios; sourced with the installed program folder, oxw-sc, oxw-cli, the
# detector stub and the folder of the other tools as $1..$5.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
installed="$1"
sc="$2"
cli="$3"
stub="$4"
mailslot="$5/oxw-mailslot"
named="$5/oxw-named"
firewall="$5/oxw-firewall"
simcam_program="${6:-}"

work="$(mktemp -d)"
cleanup() {
  "$sc" shutdown >/dev/null 2>&1 || true
  kill $(jobs -p) 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export OXW_ROOT="$work/root"
product="$OXW_ROOT/ProgramData/Norva/Oxa Webcam Utility"
program_folder="$OXW_ROOT/Program Files/Norva/Oxa Webcam Utility Pro"
history="$product/pairingHistory.txt"
export OXW_DETECTOR_STUB="$work/stub"
mkdir -p "$product" "$OXW_ROOT/Program Files/Norva" "$OXW_ROOT/Windows" "$OXW_DETECTOR_STUB"
cp -r "$installed" "$program_folder"
cp "$stub" "$program_folder/OxwUPNPSV.exe"
event_slot='\\.\mailslot\Global\OXW_UPNP_PAIRING\OXW_UPNP_EVENT'
command_slot='\\.\mailslot\Global\OXW_UPNP_PAIRING\OXW_UPNP_COMMAND'
command_folder=/dev/shm/oxw-mailslot/global%5Coxw_upnp_pairing%5Coxw_upnp_command

fail() {
  echo "FAIL: $*" >&2
  echo "--- pairing log" >&2
  pairing_log | tail -60 >&2 || true
  echo "--- event log" >&2
  cat "$OXW_ROOT/Windows/EventLog.txt" >&2 2>/dev/null || true
  echo "--- detector stub" >&2
  head -50 "$OXW_DETECTOR_STUB"/* >&2 2>/dev/null || true
  exit 1
}

# Every line the pairing service logged, without time stamps.
pairing_log() {
  cat "$product"/pairingLog*.txt 2>/dev/null | sed 's/^[0-9-]* [0-9:]* //' | tr -d '\r'
}

pairing_logged() {
  pairing_log | grep -F -- "$1" >/dev/null
}

wait_logged() {
  for _ in $(seq 1000); do
    pairing_logged "$1" && return 0
    sleep 0.01
  done
  fail "not logged: $1"
}

psc() {
  "$sc" --service OxwPairingService "$@"
}

# One field of oxw-sc query: STATE, WIN32_EXIT_CODE or PID.
query() {
  psc query | sed -n "s/^$1: //p"
}

# A service on the Command channel: answers every command SUCCESS with the log level given
# (LOG_LEVEL_DEBUG by default) and records them in $work/service.txt.
fake_service() {
  "$cli" listen 1001 --reply "response_code: SUCCESS global_settings { log_level: ${1:-LOG_LEVEL_DEBUG} }" \
    >>"$work/service.txt" &
  wait_listening 1001
}

# The user-interface bridge's camera-event channel, recorded in $work/bridge.txt.
fake_bridge() {
  "$cli" listen 1004 --reply 'response_code: SUCCESS' >>"$work/bridge.txt" &
  wait_listening 1004
}

install_and_start() {
  [[ -f "$OXW_ROOT/Windows/ServiceDatabase.ini" ]] && grep -q OxwPairingService \
    "$OXW_ROOT/Windows/ServiceDatabase.ini" || psc install >/dev/null || fail "no install"
  psc start >/dev/null || fail "the service did not start: $(psc query | tr '\n' ' ')"
  wait_listening 1003
}

# Sends one command in text form to the PairingCommand channel and prints the reply.
pairing_send() {
  "$cli" send 1003 "$1"
}

expect_pairing_reply() {
  local reply
  reply="$(pairing_send "$1")"
  [[ "$reply" == *"$2"* ]] || fail "reply to [$1] is [$reply], expected [$2]"
}

# Writes one text to the event slot as the detector would.
detector_says() {
  "$mailslot" write "$event_slot" "$1" || fail "the event slot refused [$1]"
}

# Waits until the file holds at least N lines matching the pattern (grep -E).
wait_lines() {
  for _ in $(seq 1000); do
    [[ "$(grep -cE -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ]] && return 0
    sleep 0.01
  done
  fail "fewer than $3 lines [$2] in $1: $(cat "$1" 2>/dev/null)"
}

count_lines() {
  grep -cE -- "$2" "$1" 2>/dev/null || true
}

hex_of() {
  od -An -tx1 -v "$1" | tr -d ' \n'
}

# Waits until the history file holds the bytes given in hex: the service is told of a new
# pairing before the file is written.
wait_history() {
  for _ in $(seq 1000); do
    [[ "$(hex_of "$history" 2>/dev/null)" == "$1" ]] && return 0
    sleep 0.01
  done
  expect_equal "$(hex_of "$history")" "$1"
}

# The history file of the cameras given as model,mac,ip arguments, in protobuf's wire format
# written out by hand: field 1 varint 0, then per camera field 6 holding fields 7, 21 and 22.
expected_history() {
  local out="$work/expected-history" camera model mac ip body
  printf '\x08\x00' >"$out"
  for camera in "$@"; do
    IFS=, read -r model mac ip <<<"$camera"
    body="$work/camera-body"
    { printf '\x3a'; printf "\\x$(printf %02x ${#model})"; printf '%s' "$model"
      printf '\xaa\x01'; printf "\\x$(printf %02x ${#mac})"; printf '%s' "$mac"
      printf '\xb2\x01'; printf "\\x$(printf %02x ${#ip})"; printf '%s' "$ip"; } >"$body"
    printf '\x32' >>"$out"
    printf "\\x$(printf %02x "$(stat -c %s "$body")")" >>"$out"
    cat "$body" >>"$out"
  done
  hex_of "$out"
}

# The real detector in place of the stub, with a user logged on for its cameras.
use_real_detector() {
  cp "$installed/OxwUPNPSV.exe" "$program_folder/OxwUPNPSV.exe"
  export OXW_CONSOLE_USER=tester
}

# A simcam camera at 10.77.0.2 in the namespace cam1 (made by camera_netns); it keeps the target
# id it was paired with in $work/simcam.state across restarts. $camera is its pid.
start_camera() {
  rm -f "$work/simcam.ctl"
  ip netns exec cam1 "$simcam_program" \
    --camera '10.77.0.2,model=Norva R1,udn=00000000-0000-0000-0001-001A2B3C4D5E' \
    --journal "$work/journal" --control "$work/simcam.ctl" --state "$work/simcam.state" \
    >>"$work/simcam.out" 2>&1 &
  camera=$!
  for _ in $(seq 500); do
    [[ -S "$work/simcam.ctl" ]] && break
    sleep 0.01
  done
}

# Ends the camera and starts it again: the paired camera is connected unasked (a further
# PAIRING_RECONNECT), else the scenario fails with the text given.
restart_camera_reconnects() {
  local reconnects
  kill "$camera"
  wait "$camera" 2>/dev/null || true
  reconnects="$(count_lines "$work/service.txt" PAIRING_RECONNECT)"
  start_camera
  for _ in $(seq 3000); do
    [[ "$(count_lines "$work/service.txt" PAIRING_RECONNECT)" -gt "$reconnects" ]] && return 0
    sleep 0.01
  done
  fail "$1"
}

# The pid of this scenario's detector (other scenarios run theirs beside it), once it runs.
detector_pid() {
  local each
  for _ in $(seq 500); do
    for each in /proc/[0-9]*; do
      if [[ "$(readlink "$each/exe" 2>/dev/null)" == "$program_folder/OxwUPNPSV.exe" ]]; then
        echo "${each#/proc/}"
        return
      fi
    done
    sleep 0.01
  done
  fail "no detector runs"
}

# Waits up to N seconds for the user interface to be offered the camera at 10.77.0.2.
wait_offered() {
  for _ in $(seq $(($1 * 10))); do
    grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" 2>/dev/null | grep -qF '10.77.0.2' \
      && return 0
    sleep 0.1
  done
  fail "no PAIRING_REQUEST for the camera within $1 s"
}

# Stops the pairing service; the detector of pid $1 ends within 20 s.
stop_ends_detector() {
  psc stop >/dev/null
  for _ in $(seq 200); do
    [[ -d "/proc/$1" ]] || return 0
    sleep 0.1
  done
  fail "the detector still runs 20 s after the pairing service stopped"
}

# Runs a command as another local user, nobody.
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

# Waits until the command slot is made, else fails with the text given.
wait_command_slot() {
  for _ in $(seq 500); do
    [[ -f "$command_folder/.owner" ]] && return 0
    sleep 0.01
  done
  fail "$1"
}

# The time, in nanoseconds as date +%s%N gives it, SECONDS (scaled) from now.
deadline_in() {
  echo $(($(date +%s%N) + $(awk -v s="$(scaled "$1")" 'BEGIN { printf "%.0f", s * 1e9 }')))
}
