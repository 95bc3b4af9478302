# The plug-in registers first and outlives whatever the application sends: events outside the
# table, text that is not JSON, binary frames, nesting far beyond any real message.
source "$(dirname "$0")/common.sh"

{
  printf '{"event":"keyUp","payload":'
  head -c 100000 /dev/zero | tr '\0' '['
  head -c 100000 /dev/zero | tr '\0' ']'
  printf '}'
} >"$work/deep.json"

output="$("$probe" --plugin-out "$work/console" -- "$plugin" <<EOF
await 1
send {"event":5}
send {"event":"KEYUP"}
send []
send {
send-binary {"event":"keyUp"}
send-file $work/deep.json
send {"event":"keyUp","context":"C"}
send {"event":"deviceDidConnect","device":"D"}
EOF
)"
# Killed at the end, not ended on its own: it survived every message.
expect_equal "$output" "$registration
still running"
