# Requests from several senders at once are each answered, one after the other.
source "$(dirname "$0")/common.sh"

"$cli" listen SceneEvent --count 3 >"$work/listener" &
listener=$!
wait_listening 1008

senders=()
for n in 1 2 3; do
  "$cli" send SceneEvent "command_type: SCENE_EVENT assigned_port: $n" >"$work/reply.$n" &
  senders+=($!)
done
wait "$listener" || fail "the listener did not end cleanly"
for n in 1 2 3; do
  wait "${senders[n - 1]}" || fail "sender $n got no reply"
  expect_equal "$(cat "$work/reply.$n")" "response_code: SUCCESS"
done
expect_equal "$(sort "$work/listener")" "$(printf 'command_type: SCENE_EVENT assigned_port: %s\n' 1 2 3)"
