# Three clients at once, for 20 seconds, create, destroy, load, re-order, start and stop scenes,
# ask for the Stream Deck state and jump, while a plug-in on
# 1102 takes every state push, so that the headless service starts the scenes the keys reach on
# the event sender's thread. The service still runs and answers at the end, and it logged no
# error but the refusals such commands earn.
source "$(dirname "$0")/common.sh"

# The placeholder images a started scene shows, as the installation leaves them.
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
install_and_start
"$cli" listen 1102 --reply 'response_code: SUCCESS' >/dev/null &
wait_listening 1102
expect_reply 'command_type: STREAM_DECK_GET_STATE' 'response_code: SUCCESS'

client() {
  local end=$((SECONDS + 20)) round=$1 id
  while ((SECONDS < end)); do
    id=$((RANDOM % 6))
    case $((round % 11)) in
      0 | 1) send "command_type: SCENE_CREATE scenes { id: $id }" ;;
      2) send "command_type: SCENE_DESTROY scenes { id: $id }" ;;
      3) send "command_type: SCENE_LOAD" ;;
      4) send "command_type: SCENE_REARRANGE_ORDER scenes { rearranged_order: 1 rearranged_order: 0 }" ;;
      5) send "command_type: STREAM_DECK_GET_STATE" ;;
      6) send "command_type: STREAM_DECK_SCENE_JUMP stream_deck { jump_to: $((1 + RANDOM % 5)) }" ;;
      7) send "command_type: SCENE_START_STREAM scenes { id: $id }" ;;
      8) send "command_type: SCENE_STOP_STREAM scenes { id: $id }" ;;
      9) send "command_type: SCENE_DESTROY scenes { id: $(((id + 1) % 6)) }" ;;
      *) send "command_type: SCENE_CREATE scenes { id: 0 }" ;;
    esac >/dev/null || true
    round=$((round + 1 + RANDOM % 3))
  done
}
client 1 &
client 2 &
client 3 &
wait %2 %3 %4

expect_equal "$(query STATE)" RUNNING
expect_reply 'command_type: SCENE_GET_LIST' 'response_code: SUCCESS'
# The first start's missing mapping file, the refusals of the commands above, and the pushes that
# find scene 0 or the start-up scene destroyed for a moment. A load that finds no file of the
# default scene (the one the start made is first written by a destroy) keeps the gap it leaves in
# the orders, as loading keeps gaps; destroying the scene of the highest order then names an order
# past the count.
unexpected="$(service_log | grep -F '(error) ' | grep -vF \
  -e 'SceneManager::LoadMapping: unable to open mapping file' \
  -e 'StartSceneStream: unable to start scene' \
  -e 'StopSceneStream: unable to stop scene' \
  -e 'APICommandManager::StreamDeckSceneJump: unable to find jump' \
  -e 'CreateScene: unable to create scene' \
  -e 'SceneManager::RearrangeOrder: input size doesn'"'"'t match number of scenes' \
  -e 'SceneManager::RearrangeOrder: input out of range' \
  -e 'RearrangeOrder: error re-arranging order' \
  -e 'SceneManager::BalanceOrder: input out of range' \
  -e 'APICommandManager::StreamDeckStatusUpdate: cannot find default scene' \
  -e 'APICommandManager::StreamDeckStatusUpdate: cannot find startup scene' || true)"
expect_equal "$unexpected" ""
