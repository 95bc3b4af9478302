# The main road through the real service: OxwService under oxw-sc composes its default scene 0
# and the primary build, registered as the installer does, delivers that scene to the probe as a
# stream request of the service. Run with the installed program folder, oxw-sc and vcam-probe.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
installed="$1"
sc="$2"
probe="$3"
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
cp -r "$installed/../../../Windows/System32" "$OXW_ROOT/Windows/"
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
printf '[User]\r\nDataDirPath=%s\r\n' "$work/data" >"$product/userconfig.ini"
printf '[Global]\r\nLogLevel=4\r\n' >"$data/config.ini"
export CAMVEX_SIM="$work/scenario.json"
cp "$scenarios/usb-camera.json" "$CAMVEX_SIM"
export OXW_CAPTURE_SIM="$work/devices"

fail() {
  echo "FAIL: $*" >&2
  echo "--- service log" >&2
  service_log | tail -40 >&2 || true
  exit 1
}
service_log() {
  cat "$product"/log*.txt 2>/dev/null | sed 's/^[0-9-]* [0-9:]* //' | tr -d '\r'
}
# Waits for a line matching the pattern (grep -E) to reach the log, which its writer thread
# fills a moment after the fact. The whole log is read: a grep that quit at the first match
# would end the writers before it with SIGPIPE, which pipefail reports as a failure.
wait_logged() {
  for _ in $(seq 1000); do
    service_log | grep -E -- "$1" >/dev/null && return 0
    sleep 0.01
  done
  fail "$2"
}

"$OXW_ROOT/Windows/System32/regsvr32.exe" /s "$program_folder/oxa-webcam-utility-filter6-x64.ax" \
  || fail "regsvr32 failed"
"$sc" install >/dev/null || fail "the service did not install"
"$sc" start >/dev/null || fail "the service did not start"
wait_listening 1001

"$probe" --frames 60 --raw "$work/last.raw" >"$work/probe.out" 2>&1 \
  || fail "the probe failed: $(tail -3 "$work/probe.out")"
grep -q '^samples=60 .* width=1280 height=720 format=I420$' "$work/probe.out" \
  || fail "summary: $(tail -1 "$work/probe.out")"
# The service took the probe as a stream request of the primary instance and gave it scene 0.
pid=$(service_log | sed -n 's/^(info) CreateStreamRequest: stream request \([0-9]*\)\.0 created$/\1/p' | sort -u)
[[ "$pid" =~ ^[0-9]+$ ]] || fail "no stream request of the primary instance, or several: [$pid]"
wait_logged "^\(info\) InitSFRs: stream client \($pid\) initializing SFRs$" \
  "the stream client opened no scene"
wait_logged "^\(info\) LogFps: stream client \($pid\) fps: [0-9]+ width: 1280 height: 720$" \
  "no frame-rate line of the stream client"
# The last sample is the scene's picture, not the camera's own black placeholder.
expect_equal "$(stat -c %s "$work/last.raw")" 1382400
levels=$(od -An -v -tu1 -N 921600 "$work/last.raw" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | wc -l)
((levels > 8)) || fail "the last sample has $levels luma levels"
"$sc" stop >/dev/null || fail "the service did not stop"
