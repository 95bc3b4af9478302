# The state the service pushes to the Stream Deck plug-in (STREAM_DECK_SET_STATE on 1102): the
# orders 1 to 5 that scenes have, the orders that stream requests show (6: the start-up scene's),
# the default and start-up scenes' orders; the jumps; and the reachable flag: a failed push stops
# the pushes until the plug-in asks for the state.
source "$(dirname "$0")/common.sh"

state() {
  echo "command_type: STREAM_DECK_SET_STATE stream_deck { event: ACTIONS_STATE $1 }"
}

install_and_start
wait_logged "APICommandManager::StreamDeckStatusUpdate: unable to communicate with the stream deck; may not be installed"
"$cli" listen 1102 >"$work/pushed" &
plugin=$!
wait_listening 1102
expect_reply 'command_type: SCENE_CREATE scenes { id: 1 }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_CREATE scenes { id: 2 }' 'response_code: SUCCESS'
sleep 1
[[ ! -s "$work/pushed" ]] || fail "pushed while unreachable: $(cat "$work/pushed")"

expect_reply 'command_type: STREAM_DECK_GET_STATE' 'response_code: SUCCESS'
wait_in_file "$work/pushed" "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 0')"
expect_reply "command_type: STREAM_REQUEST_CREATE $(request 4242)" 'response_code: SUCCESS'
# The virtual camera's log lines keep its request alive.
while sleep 2; do send "command_type: SERVICE_LOG_MESSAGE log_message: \"alive\" $(request 4242)" >/dev/null; done &
wait_in_file "$work/pushed" "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 0 selected_scenes: 0 selected_scenes: 6')"

expect_reply 'command_type: STREAM_DECK_SCENE_JUMP stream_deck { jump_to: 2 }' 'response_code: SUCCESS'
wait_logged "APICommandManager::StreamDeckSceneJump: scene id set to 2"
wait_in_file "$work/pushed" "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 0 selected_scenes: 2')"
expect_reply 'command_type: GLOBAL_SETTINGS_SET global_settings { startup_scene_id: 2 log_level: LOG_LEVEL_DEBUG }' 'response_code: SUCCESS'
wait_in_file "$work/pushed" "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 2 selected_scenes: 2 selected_scenes: 6')"

pushes="$(wc -l <"$work/pushed")"
expect_reply 'command_type: STREAM_DECK_SCENE_JUMP stream_deck { jump_to: 3 }' 'response_code: ERROR'
wait_logged "APICommandManager::StreamDeckSceneJump: jump to request set to 3"
expect_reply 'command_type: STREAM_DECK_SCENE_JUMP stream_deck { jump_to: 6 }' 'response_code: ERROR_INVALID_COMMAND'
wait_logged "(error) ValidateStreamDeck: invalid stream deck command"
expect_reply 'command_type: STREAM_DECK_SCENE_DEFAULT' 'response_code: SUCCESS'
wait_in_file "$work/pushed" "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 2 selected_scenes: 0')"
# The refused jumps moved nobody: the first push after them is the default scene's.
expect_equal "$(sed -n "$((pushes + 1))p" "$work/pushed")" \
  "$(state 'enabled_scenes: 1 enabled_scenes: 2 default_scene_order: 0 startup_scene_order: 2 selected_scenes: 0')"

# The plug-in goes: one failed push, then none until it asks again.
kill "$plugin"
wait "$plugin" 2>/dev/null || true
expect_reply 'command_type: SCENE_CREATE scenes { id: 3 }' 'response_code: SUCCESS'
for _ in $(seq 500); do
  (( $(service_log | grep -cF 'unable to communicate with the stream deck') == 2 )) && break
  sleep 0.01
done
expect_equal "$(service_log | grep -cF 'unable to communicate with the stream deck')" 2
"$cli" listen 1102 >"$work/again" &
wait_listening 1102
expect_reply 'command_type: SCENE_CREATE scenes { id: 4 }' 'response_code: SUCCESS'
sleep 1
[[ ! -s "$work/again" ]] || fail "pushed after a failed push: $(cat "$work/again")"
expect_reply 'command_type: STREAM_DECK_GET_STATE' 'response_code: SUCCESS'
wait_in_file "$work/again" "$(state 'enabled_scenes: 1 enabled_scenes: 2 enabled_scenes: 3 enabled_scenes: 4 default_scene_order: 0 startup_scene_order: 2 selected_scenes: 0')"
