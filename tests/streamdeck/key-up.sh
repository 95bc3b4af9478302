# Releasing a key sends its action's command; the reply does not change a key image. Pressing,
# turning, device changes and messages for the plug-in send nothing.
source "$(dirname "$0")/common.sh"

start_service
script="$work/script"
{
  echo 'await 1'
  for action in default startup scene3; do
    echo "send {\"event\":\"keyUp\",\"action\":\"com.norva.vel.oxawebcamutility.$action\",\"context\":\"K\"}"
  done
  echo 'send {"event":"keyUp","action":"x","context":"K"}'
  echo 'send {"event":"keyDown","action":"com.norva.vel.oxawebcamutility.scene1","context":"K"}'
  echo 'send {"event":"dialRotate","action":"com.norva.vel.oxawebcamutility.scene1","context":"K"}'
  echo 'send {"event":"sendToPlugin","action":"com.norva.vel.oxawebcamutility.scene1","context":"K"}'
  echo 'send {"event":"deviceDidDisconnect","device":"D"}'
  echo 'send {"event":"deviceDidConnect","device":"D"}'
  appear x K9
  echo "run $(wait_requests_command 6)"
  echo close
} >"$script"
output="$(run_probe <"$script")"
expect_equal "$output" "$registration
exit 0"
expect_equal "$(cat "$work/service")" "command_type: STREAM_DECK_GET_STATE
command_type: STREAM_DECK_SCENE_DEFAULT
command_type: STREAM_DECK_SCENE_STARTUP
command_type: STREAM_DECK_SCENE_JUMP stream_deck { jump_to: 3 }
command_type: STREAM_DECK_GET_STATE
command_type: STREAM_DECK_GET_STATE"
expect_equal "$(console)" "KeyUpForAction: unexpected action
-
WillAppearForAction: unexpected action
-"
stop_service

# A service that refuses: each key-up says so.
start_service --reply 'response_code: ERROR'
printf 'await 1\nsend {"event":"keyUp","action":"com.norva.vel.oxawebcamutility.scene1"}\nrun %s\nclose\n' \
  "$(wait_requests_command 2)" | run_probe >/dev/null
expect_equal "$(console)" "RequestStateUpdate: error sending command
-
KeyUpForAction: error sending command
-"
