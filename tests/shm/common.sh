# Shared by the frame-channel scenarios; sourced with oxw-cli's path as $1.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_equal() {
  [[ "$1" == "$2" ]] || fail "expected [$2], got [$1]"
}
