# A reply tells the truth about a save that could not be made: with the Scene or InputStream
# folder read-only (a read-only bind mount: root ignores file modes), a folder in the mapping
# file's place or the data folder a full disk (a tiny tmpfs over it), an edit answers ERROR with
# one error line of its own and keeps its value in memory, a destroy answers ERROR and keeps the
# scene or input stream, a create answers ERROR and leaves neither scene nor pair. Once the
# folder can be written again, and the service restarted, what was answered SUCCESS reads back,
# the files agree with what memory held, and nothing destroyed comes back. Each case of the table
# is a function that starts from an empty data folder with the service running and leaves it
# running.
source "$(dirname "$0")/common.sh"

read_only() {
  mount --bind "$1" "$1"
  mount -o remount,bind,ro "$1"
}

# Lazily: a save of the picture thread may hold the folder open at that moment; it tries again.
writable_again() {
  umount -l "$1"
}

# The log's lines from here on, once the line given has been written: everything before it has.
mark_after() {
  wait_logged "$1"
  mark_log
}

# Fails unless the reply answers ERROR.
expect_error() {
  local reply
  reply="$(send "$1")"
  [[ "$reply" =~ response_code:\ ERROR( |$) ]] || fail "reply to [$1] is [$reply], expected ERROR"
}

# Waits for the handler's line, then fails unless the error lines since the mark are those given.
expect_errors() {
  wait_logged "${*: -1}"
  local expected
  expected="$(printf '(error) %s\n' "$@")"
  expect_equal "$(since_mark | grep '^(error)' || true)" "$expected"
}

# Waits up to 10 s until the scene file, decoded, holds the text.
wait_scene_file() {
  for _ in $(seq 1000); do
    protoc --proto_path="$proto" --decode=oxwservice.common.protobuf.APICommand \
      OxwServiceAPI.proto <"$data/Scene/scene$1" 2>/dev/null | grep -qF -- "$2" && return 0
    sleep 0.01
  done
  fail "scene$1 never held [$2]"
}

# How many input streams scene $1 shows.
scene_streams() {
  send "command_type: SCENE_GET_DETAILS scenes { id: $1 }" | grep -o 'input_streams {' | wc -l
}

expect_scene_field() {
  [[ "$(scene_entry "$1") " == *" $2 "* ]] || fail "scene $1 has no [$2]: [$(scene_entry "$1")]"
}

stream_entry() {
  send 'command_type: INPUT_STREAM_GET_LIST' | grep -o 'input_streams { [^{}]*' |
    { grep -e " id: $1 " || true; }
}

# The name set while the Scene folder is read-only stays in memory, and the picture thread's
# next pass writes it once the folder is writable: it survives a kill.
scene_name_read_only() {
  create 1
  expect_reply 'command_type: SCENE_SET_NAME scenes { id: 1 name: "base" }' 'response_code: SUCCESS'
  read_only "$data/Scene"
  mark_after 'SetSceneName: name set to base'
  expect_error 'command_type: SCENE_SET_NAME scenes { id: 1 name: "studio" }'
  expect_errors 'SceneManager::SaveScene: error opening file' 'SetSceneName: unable to save scene'
  expect_scene_field 1 'name: "studio"'
  writable_again "$data/Scene"
  wait_scene_file 1 'name: "studio"'
  kill_service
  restart_service
  expect_scene_field 1 'name: "studio"'
}

# A brightness is answered when it is queued; the pass that finds the folder read-only tries again
# at its next passes, and the first one after the folder is writable writes it.
brightness_read_only() {
  create 1
  read_only "$data/Scene"
  mark_after 'CreateScene: scene 1 created'
  expect_reply 'command_type: SCENE_SET_BRIGHTNESS scenes { id: 1 brightness: 42 }' \
    'response_code: SUCCESS'
  expect_errors 'SceneManager::SaveScene: error opening file'
  expect_scene_field 1 'brightness: 42'
  sleep 0.5
  expect_errors 'SceneManager::SaveScene: error opening file'
  writable_again "$data/Scene"
  wait_scene_file 1 'brightness: 42'
  kill_service
  restart_service
  expect_scene_field 1 'brightness: 42'
}

# The name set while the InputStream folder is read-only stays in memory and the stop writes it.
stream_name_read_only() {
  create 1
  expect_reply "$(picture 3 Logo)" 'response_code: SUCCESS'
  expect_reply "$(place 1 3 0)" 'response_code: SUCCESS'
  read_only "$data/InputStream"
  mark_after 'CreateInputStream: input stream 3 created'
  expect_error 'command_type: INPUT_STREAM_SET_NAME input_streams { id: 3 name: "Banner" }'
  expect_errors 'InputStreamManager::SaveInputStream: error opening file' \
    'SetInputStreamName: unable to save input stream'
  [[ "$(stream_entry 3)" == *'name: "Banner"'* ]] || fail "the name is not kept: $(stream_entry 3)"
  writable_again "$data/InputStream"
  stop_service
  restart_service
  [[ "$(stream_entry 3)" == *'name: "Banner"'* ]] || fail "the name was lost: $(stream_entry 3)"
}

# A scene whose file cannot be removed stays, in memory and on disk; once it is destroyed it never
# comes back, crash or not.
destroy_read_only() {
  create 1
  create 500
  read_only "$data/Scene"
  mark_after 'CreateScene: scene 2 created'
  expect_error 'command_type: SCENE_DESTROY scenes { id: 500 }'
  expect_errors 'DestroyScene: unable to delete scene file'
  expect_equal "$(scene_ids)" "0 1 500 "
  writable_again "$data/Scene"
  stop_service
  restart_service
  expect_equal "$(scene_ids)" "0 1 500 "
  expect_reply 'command_type: SCENE_DESTROY scenes { id: 500 }' 'response_code: SUCCESS'
  kill_service
  restart_service
  expect_equal "$(scene_ids)" "0 1 "
}

# An input stream whose file cannot be removed stays, shown where it was, in memory and on disk;
# once it is destroyed it never comes back, crash or not.
stream_destroy_read_only() {
  create 1
  expect_reply "$(picture 3 Logo)" 'response_code: SUCCESS'
  expect_reply "$(place 1 3 0)" 'response_code: SUCCESS'
  read_only "$data/InputStream"
  mark_after 'CreateInputStream: input stream 3 created'
  expect_error 'command_type: INPUT_STREAM_DESTROY input_streams { id: 3 }'
  expect_errors 'DestroyInputStream: unable to delete input stream file'
  [[ "$(stream_entry 3)" == *'name: "Logo"'* ]] || fail "the stream is gone: $(stream_entry 3)"
  expect_equal "$(scene_streams 1)" 1
  writable_again "$data/InputStream"
  kill_service
  restart_service
  [[ "$(stream_entry 3)" == *'name: "Logo"'* ]] || fail "the stream was lost: $(stream_entry 3)"
  expect_equal "$(scene_streams 1)" 1
  expect_reply 'command_type: INPUT_STREAM_DESTROY input_streams { id: 3 }' 'response_code: SUCCESS'
  kill_service
  restart_service
  expect_equal "$(stream_entry 3)" ""
  expect_equal "$(scene_streams 1)" 0
}

# A create whose client id's pair cannot be written (a folder in the mapping file's place) is not
# confirmed without it: once the file is back and the service killed, the create answered ERROR
# and the scenes are as they were, or it answered SUCCESS and the scene is listed under its id.
mapping_folder_during_create() {
  create 500
  mv "$data/Scene/mapping" "$work/mapping.aside"
  mkdir "$data/Scene/mapping"
  mark_after 'CreateScene: scene 1 created'
  local reply answered=ERROR
  reply="$(send 'command_type: SCENE_CREATE scenes { id: 501 }')"
  if [[ "$reply" =~ response_code:\ ERROR( |$) ]]; then
    expect_errors 'SceneManager::SaveMapping: error opening file' 'CreateScene: unable to save scene'
  else
    [[ "$reply" == *'response_code: SUCCESS'* ]] || fail "the create answered [$reply]"
    answered=SUCCESS
  fi
  rmdir "$data/Scene/mapping"
  mv "$work/mapping.aside" "$data/Scene/mapping"
  kill_service
  restart_service
  if [[ "$answered" == ERROR ]]; then
    expect_equal "$(scene_ids)" "0 500 "
  else
    expect_equal "$(scene_ids)" "0 500 501 "
  fi
  create 501
  kill_service
  restart_service
  expect_equal "$(scene_ids)" "0 500 501 "
}

# A create on a full disk leaves no scene and no pair, so the retry finds the client's id free;
# once there is room the create stands.
create_on_full_disk() {
  mount -t tmpfs -o size=64k tmpfs "$data"
  cp "$work/config.ini" "$data/config.ini"
  mkdir "$data/Scene"
  dd if=/dev/zero of="$data/fill" bs=4k 2>/dev/null || true
  mark_log
  for _ in 1 2; do
    expect_error 'command_type: SCENE_CREATE scenes { id: 700 }'
    expect_equal "$(scene_ids)" "0 "
  done
  stop_service
  expect_equal "$(count_logged '(error) CreateScene: unable to save scene')" 2
  expect_equal "$(count_logged '(error) CreateScene: unable to create scene')" 0
  restart_service
  expect_equal "$(scene_ids)" "0 "
  rm "$data/fill"
  create 700
  stop_service
  restart_service
  expect_equal "$(scene_ids)" "0 700 "
  stop_service
  umount "$data"
  restart_service
}

cases=(
  "scene_name_read_only|a scene's name set with the Scene folder read-only"
  "brightness_read_only|a brightness set with the Scene folder read-only"
  "stream_name_read_only|an input stream's name set with the InputStream folder read-only"
  "destroy_read_only|a scene destroyed with the Scene folder read-only"
  "stream_destroy_read_only|an input stream destroyed with the InputStream folder read-only"
  "mapping_folder_during_create|a folder in the mapping file's place during a create"
  "create_on_full_disk|a scene created on a full disk"
)

run_cases "${cases[@]}"
