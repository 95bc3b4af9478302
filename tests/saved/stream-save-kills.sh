# The saves of every input stream (INPUT_STREAM_SAVE and SERVICE_SAVE) never leave a stream
# without its file: eight pictures of scene 1 are saved again and again in a loop and the
# service is killed (-9) at a random moment, ten rounds; after each restart every stream is
# listed and scene 1 shows all eight.
source "$(dirname "$0")/common.sh"

ids="1 2 3 4 5 6 7 8"

# A picture of 32 x 32 pixels, large enough that writing eight of them takes a while.
pixels="$(printf '\\377\\200\\100\\377%.0s' $(seq 1024))"
large_picture() {
  echo "command_type: INPUT_STREAM_CREATE input_streams { id: $1 type: PICTURE name: \"Picture $1\"
    frame_buffer: \"\\040\\000\\000\\000\\040\\000\\000\\000\\004\\000\\000\\000$pixels\" }"
}

# The input-stream ids the reply to the command lists, ascending.
stream_ids() {
  send "$1" | grep -o 'input_streams { [^{}]*' | grep -o ' id: [0-9]*' | sed 's/.* //' |
    sort -n | tr '\n' ' '
}

install_and_start
create 1
z=0
for id in $ids; do
  expect_reply "$(large_picture "$id")" 'response_code: SUCCESS'
  expect_reply "$(place 1 "$id" "$z")" 'response_code: SUCCESS'
  z=$((z + 1))
done
expect_equal "$(stream_ids 'command_type: INPUT_STREAM_GET_LIST')" "$ids "

for round in $(seq 10); do
  (
    while :; do
      send 'command_type: INPUT_STREAM_SAVE' >/dev/null 2>&1 || exit 0
      send 'command_type: SERVICE_SAVE' >/dev/null 2>&1 || exit 0
    done
  ) &
  saves=$!
  sleep "0.$(printf %03d $((200 + RANDOM % 600)))"
  kill_service
  wait "$saves" || true
  restart_service
  expect_equal "$(stream_ids 'command_type: INPUT_STREAM_GET_LIST')" "$ids "
  expect_equal "$(stream_ids 'command_type: SCENE_GET_DETAILS scenes { id: 1 }')" "$ids "
done
stop_service
