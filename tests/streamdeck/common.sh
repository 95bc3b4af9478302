# Shared by the Stream Deck plug-in scenarios; sourced with the probe's and the plug-in program's
# paths as $1 and $2.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
probe="$1"
plugin="$2"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The registration the probe's launch asks for.
registration='text {"event":"registerPlugin","uuid":"7C4B2E90-5D13-4F6A-8B21-3E9D0A6C5F47"}'

# Runs the plug-in under the probe with the command line given in place of the probe's eight
# arguments, which come last, and the script on standard input.
probe_with_arguments() {
  "$probe" -- bash -c 'exec "$0" "${@:1:$#-8}"' "$plugin" "$@"
}

# Ends the connection from the application's side with the script command ($1) once the plug-in
# has registered, and checks that the program ended with 0 within two seconds; further script
# lines ($2) follow, and must print nothing.
expect_end_after() {
  local output
  output="$(printf 'await 1\n%s\nsleep 2000\nrun echo two seconds later\n%b' "$1" "${2:-}" \
    | "$probe" -- "$plugin")"
  expect_equal "$output" "$registration
exit 0
two seconds later"
}
