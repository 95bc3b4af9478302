# A saved picture retyped as a stream that writes no file keeps nothing of the picture on disk:
# retyped as a screen capture (never saved) or as an animation (whose frames it lacks), the
# save-all answers SUCCESS, as everything else was written, and removes the picture's file, so
# that neither a load nor a start after a kill brings the old picture back. Each case of the
# table starts from an empty data folder with the service running and leaves it running.
source "$(dirname "$0")/common.sh"

# The input-stream list's entries, one a line.
stream_entries() {
  send 'command_type: INPUT_STREAM_GET_LIST' | { grep -o 'input_streams { [^{}]*' || true; }
}

expect_no_old_picture() {
  [[ "$(stream_entries)" != *'name: "Old"'* ]] ||
    fail "$1: the old picture came back: $(stream_entries)"
}

# Picture 5 "Old" and picture 6 "Kept" shown by scene 1 and saved; 5 retyped as $1 and renamed,
# scene 1 renamed; then the save-all $2.
retyped() {
  create 1
  expect_reply "$(picture 5 Old)" 'response_code: SUCCESS'
  expect_reply "$(picture 6 Kept)" 'response_code: SUCCESS'
  expect_reply "$(place 1 5 0)" 'response_code: SUCCESS'
  expect_reply "$(place 1 6 1)" 'response_code: SUCCESS'
  expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
  [[ -f "$data/InputStream/inputStream5" ]] || fail "picture 5 was not saved"
  expect_reply "command_type: INPUT_STREAM_SET_TYPE input_streams { id: 5 type: $1 }" \
    'response_code: SUCCESS'
  expect_reply 'command_type: INPUT_STREAM_SET_NAME input_streams { id: 5 name: "Capture" }' \
    'response_code: SUCCESS'
  expect_reply 'command_type: SCENE_SET_NAME scenes { id: 1 name: "Studio" }' \
    'response_code: SUCCESS'
  expect_reply "command_type: $2" 'response_code: SUCCESS'
  [[ ! -e "$data/InputStream/inputStream5" ]] || fail "the old picture's file is still there"
  [[ -f "$data/InputStream/inputStream6" ]] || fail "picture 6 lost its file"

  expect_reply 'command_type: INPUT_STREAM_LOAD' 'response_code: SUCCESS'
  expect_no_old_picture "loaded"
  [[ "$(stream_entries)" == *'name: "Kept"'* ]] || fail "picture 6 did not load"
  kill_service
  restart_service
  expect_no_old_picture "restarted"
  expect_reply 'command_type: SCENE_GET_LIST' 'name: "Studio"'
}

as_screen_capture() {
  retyped SCREEN_CAPTURE INPUT_STREAM_SAVE
}

as_animation() {
  retyped ANIMATION SERVICE_SAVE
}

cases=(
  "as_screen_capture|a saved picture retyped as a screen capture, then INPUT_STREAM_SAVE"
  "as_animation|a saved picture retyped as an animation, then SERVICE_SAVE"
)

run_cases "${cases[@]}"
