# Shared by the scenarios that run the installed service; sourced with the installed program
# folder, oxw-sc, oxw-cli and the camera scenario folder as $1..$4.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
installed="$1"
sc="$2"
cli="$3"
scenarios="$4"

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
data="$work/data/Oxa Webcam Utility"
mkdir -p "$product" "$data" "$OXW_ROOT/Program Files/Norva" "$OXW_ROOT/Windows"
cp -r "$installed" "$program_folder"
service_exe="$program_folder/OxwService.exe"
printf '[User]\r\nDataDirPath=%s\r\n' "$work/data" >"$product/userconfig.ini"
printf '[Global]\r\nLogLevel=4\r\n' >"$data/config.ini"
export CAMVEX_SIM="$work/scenario.json"
export CAMVEX_SIM_JOURNAL="$work/journal.jsonl"
cp "$scenarios/usb-camera.json" "$CAMVEX_SIM"
export OXW_CAPTURE_SIM="$work/devices"

fail() {
  echo "FAIL: $*" >&2
  echo "--- service log" >&2
  service_log | tail -60 >&2 || true
  echo "--- event log" >&2
  cat "$OXW_ROOT/Windows/EventLog.txt" >&2 2>/dev/null || true
  exit 1
}

# Every line the service logged, without time stamps.
service_log() {
  product_log
}

# The lines without their level.
service_messages() {
  service_log | sed 's/^([a-z]*) //'
}

# Waits for a line matching the pattern (grep -E); fails with the message given.
wait_matched() {
  for _ in $(seq 1000); do
    service_log | grep -E -- "$1" >/dev/null && return 0
    sleep 0.01
  done
  fail "$2"
}

# One field of oxw-sc query: STATE, WIN32_EXIT_CODE or PID.
query() {
  "$sc" query | sed -n "s/^$1: //p"
}

install_and_start() {
  "$sc" install >/dev/null || fail "the service did not install"
  "$sc" start >/dev/null || fail "the service did not start: $("$sc" query | tr '\n' ' ')"
  wait_listening 1001
}

send() {
  "$cli" send 1001 "$1"
}

expect_reply() {
  local reply
  reply="$(send "$1")"
  [[ "$reply" == *"$2"* ]] || fail "reply to [$1] is [$reply], expected [$2]"
}

# Sends raw bytes (printf format) on one connection to the Command channel and prints the reply
# bytes in hexadecimal.
raw_request() {
  exec 3<>/dev/tcp/127.0.0.1/1001
  printf "$1" >&3
  timeout 15 cat <&3 | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
  exec 3<&-
}

# The lines of the log that are among the given ones, in their order.
lines_in_order() {
  local pattern=()
  for line in "$@"; do pattern+=(-e "$line"); done
  service_messages | grep -xF "${pattern[@]}" || true
}
