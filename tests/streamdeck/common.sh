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
  "$probe" --plugin-out "$work/console" -- bash -c 'exec "$0" "${@:1:$#-8}"' "$plugin" "$@"
}

# Ends the connection from the application's side with the script command ($1) once the plug-in
# has registered, and checks that the program ended with 0 within two seconds; further script
# lines ($2) follow, and must print nothing.
expect_end_after() {
  local output
  output="$(printf 'await 1\n%s\nsleep 2000\nrun echo two seconds later\n%b' "$1" "${2:-}" \
    | "$probe" --plugin-out "$work/console" -- "$plugin")"
  expect_equal "$output" "$registration
exit 0
two seconds later"
}

# The scene-key scenarios also take oxw-cli ($3) and the folder of the key images ($4); the
# service is oxw-cli listening on the Command channel. The plug-in writes no file: a root of its
# own shows that.
cli="$3"
images="$4"
export OXW_ROOT="$work/root"
mkdir -p "$OXW_ROOT"

service=
start_service() {
  "$cli" listen 1001 "$@" >"$work/service" &
  service=$!
  wait_listening 1001
}

stop_service() {
  kill "$service"
  wait "$service" 2>/dev/null || true
}

# The program's console lines, empty lines shown as "-".
console() {
  sed 's/^$/-/' "$work/console"
}

# The probe with the key images named by role and the program's console in a file.
run_probe() {
  "$probe" --names "$images" --plugin-out "$work/console" -- "$plugin"
}

# A script line that makes a key of the action ($1) with the context ($2) appear.
appear() {
  echo "send {\"event\":\"willAppear\",\"action\":\"$1\",\"context\":\"$2\",\"device\":\"D\"}"
}

# Script lines that wait for the registration, make one key of each action appear (K0 default,
# K6 startup, K1 to K5 the scenes) and wait until the service has heard their state requests.
appear_seven_keys() {
  echo 'await 1'
  appear com.norva.vel.oxawebcamutility.default K0
  appear com.norva.vel.oxawebcamutility.startup K6
  for n in 1 2 3 4 5; do
    appear com.norva.vel.oxawebcamutility.scene$n K$n
  done
  echo "run $(wait_requests_command 8)"
}

# A shell command that waits until the service has heard this many requests ($1).
wait_requests_command() {
  echo "for i in \$(seq 1000); do [ \$(wc -l <$work/service) -ge $1 ] && break; sleep 0.01; done"
}

# A shell command that pushes a key state (the fields of stream_deck besides the event).
push_command() {
  echo "$cli send 1102 'command_type: STREAM_DECK_SET_STATE stream_deck { event: ACTIONS_STATE $1 }'"
}

# The probe's output with every set-image frame shortened to its context and image role.
key_images() {
  sed 's/^text {"context":"\([^"]*\)","event":"setImage","payload":{"image":"\([^"]*\)","target":0}}$/\1 \2/' \
    | grep -v -e '^text {"event":"registerPlugin"' -e '^response_code: '
}
