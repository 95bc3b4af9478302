# Shared by the messaging scenarios; sourced with oxw-cli's path as $1.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits until something listens on the port, without connecting to it.
wait_listening() {
  for _ in $(seq 500); do
    [[ -n "$(ss -Htln "sport = :$1")" ]] && return 0
    sleep 0.01
  done
  fail "nothing listens on port $1"
}

expect_equal() {
  [[ "$1" == "$2" ]] || fail "expected [$2], got [$1]"
}
