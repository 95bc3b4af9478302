# Shared by the compositor scenarios: the tool under test, a scratch folder and byte comparison.
set -euo pipefail

render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Writes the given BGRA pixels (8 hex digits each, blue first) as raw bytes.
pixels() {
  local file="$1"
  shift
  : >"$file"
  local p
  for p in "$@"; do
    printf "\\x${p:0:2}\\x${p:2:2}\\x${p:4:2}\\x${p:6:2}" >>"$file"
  done
}

expect_same_bytes() {
  if ! cmp "$1" "$2"; then
    echo "expected:" >&2
    od -An -tx1 -v "$2" >&2
    echo "got:" >&2
    od -An -tx1 -v "$1" >&2
    exit 1
  fi
}
