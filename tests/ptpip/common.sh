# Shared by the PTP/IP scenarios; sourced with the paths of simcam, simcam-ctl and ptpip-probe.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
simcam="$1"
simcam_ctl="$2"
probe="$3"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
control="$work/control"
journal="$work/journal"

fail() {
  echo "FAIL: $*" >&2
  [[ -f "$journal" ]] && tail -20 "$journal" >&2
  exit 1
}

# Starts simcam with the cameras given (--camera arguments) and waits until it is ready.
start_simcam() {
  "$simcam" "$@" --journal "$journal" --control "$control" >"$work/simcam.out" 2>&1 &
  simcam_pid=$!
  for _ in $(seq 500); do
    grep -q "ready" "$work/simcam.out" 2>/dev/null && return 0
    sleep 0.01
  done
  fail "simcam did not start: $(cat "$work/simcam.out")"
}

stop_simcam() {
  kill "$simcam_pid"
  wait "$simcam_pid" || fail "simcam did not end cleanly"
}

ctl() {
  "$simcam_ctl" "$control" "$@" >/dev/null || fail "simcam-ctl $* was refused"
}

# The probe's output lines; its exit status is not looked at, the lines are.
run_probe() {
  "$probe" "$@" 2>&1 || true
}
