# One unreadable save file withdraws that file alone: a truncated scene, garbage in an unused
# scene slot, a truncated input stream, a garbage camera or device file. Each in turn: after the
# restart that file lies moved aside beside itself, and every other scene, input stream, camera
# and device save is there as it was.
source "$(dirname "$0")/common.sh"

scene_count() {
  send 'command_type: SCENE_GET_LIST' | grep -o 'scenes {' | wc -l
}

stream_ids() {
  send 'command_type: INPUT_STREAM_GET_LIST' | grep -o 'id: [0-9]*' | tr '\n' ' '
}

install_and_start
for scene in 1 2; do
  expect_reply "command_type: SCENE_CREATE scenes { id: $scene }" 'response_code: SUCCESS'
done
expect_reply "$(picture 3 Logo)" 'response_code: SUCCESS'
expect_reply "$(picture 4 Badge)" 'response_code: SUCCESS'
expect_reply "$(picture 5 Corner)" 'response_code: SUCCESS'
expect_reply "$(place 1 3 0)" 'response_code: SUCCESS'
expect_reply "$(place 1 5 1)" 'response_code: SUCCESS'
expect_reply "$(place 2 4 0)" 'response_code: SUCCESS'
expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
stop_service
cp -r "$data" "$work/saved"

while IFS='|' read -r kind file make scenes streams; do
  rm -rf "$data" "$product"/log*.txt
  cp -r "$work/saved" "$data"
  rm -rf "$data/$file"
  eval "$make"
  restart_service
  wait_logged "(error) APICommandManager::StartListening: error loading saved data"
  expect_equal "$(scene_count)" "$scenes"
  expect_equal "$(stream_ids)" "$streams"
  aside=("$data/$file".unreadable-*)
  [[ -e "${aside[0]}" ]] || fail "$kind: $file was not moved aside"
  ! compgen -G "$data/Unreadable saves *" >/dev/null || fail "$kind: the save folders were moved"
  logged "unreadable file moved aside to $data/$file.unreadable-" ||
    fail "$kind: no line gives the path it was moved to"
  for saved in InputStream/inputStream3 InputStream/inputStream4 InputStream/inputStream5 \
    Scene/scene1 Camera/cameras Device/devices; do
    [[ "$saved" == "$file" ]] || [[ -e "$data/$saved" ]] || fail "$kind: $saved is gone"
  done
  stop_service
done <<'KINDS'
truncated-scene|Scene/scene2|printf '\x0a\x20' >"$data/Scene/scene2"|2|id: 3 id: 5 
unused-scene-garbage|Scene/scene9|printf '\xff\xfe\x13\x88\x01\x77' >"$data/Scene/scene9"|3|id: 3 id: 4 id: 5 
truncated-stream|InputStream/inputStream3|head -c 30 "$work/saved/InputStream/inputStream3" >"$data/InputStream/inputStream3"|3|id: 4 id: 5 
camera-garbage|Camera/cameras|printf '\xff\xfe\x13\x88\x01\x77' >"$data/Camera/cameras"|3|id: 3 id: 4 id: 5 
device-garbage|Device/devices|printf '\xff\xfe\x13\x88\x01\x77' >"$data/Device/devices"|3|id: 3 id: 4 id: 5 
KINDS

# An unreadable scene-id mapping or statistics file goes aside as well, but the load goes on: the
# scenes take their own slots, the counters start at 0. The copy keeps its bytes past the next
# save, which writes the file anew.
while IFS='|' read -r kind file make; do
  rm -rf "$data" "$product"/log*.txt
  cp -r "$work/saved" "$data"
  mkdir -p "$(dirname "$data/$file")"
  rm -rf "$data/$file"
  eval "$make"
  cp "$data/$file" "$work/original"
  restart_service
  expect_equal "$(scene_count)" 3
  expect_equal "$(stream_ids)" "id: 3 id: 4 id: 5 "
  wait_logged "(warning) $operation: unreadable file moved aside to $data/$file.unreadable-"
  expect_reply "command_type: STREAM_REQUEST_CREATE $(request 4242)" 'response_code: SUCCESS'
  expect_reply "command_type: STREAM_REQUEST_DESTROY $(request 4242)" 'response_code: SUCCESS'
  stop_service
  ! logged "error loading saved data" || fail "$kind: the saved data was not loaded"
  aside=("$data/$file".unreadable-*)
  ((${#aside[@]} == 1)) && [[ -e "${aside[0]}" ]] || fail "$kind: $file was not moved aside once"
  cmp -s "${aside[0]}" "$work/original" || fail "$kind: the moved copy lost its bytes"
  [[ -e "$data/$file" ]] || fail "$kind: no new $file was saved"
done <<'KINDS'
mapping-garbage|Scene/mapping|operation=SceneManager::LoadMapping; printf '\xff\xfe\x13\x88\x01\x77' >"$data/Scene/mapping"
mapping-sizes|Scene/mapping|operation=SceneManager::LoadMapping; printf '\x08\x28\x08\x29\x10\x03' >"$data/Scene/mapping"
stats-garbage|Stats/stats|operation=DataCollector::Load; printf '\xff\xfe\x13\x88\x01\x77' >"$data/Stats/stats"
KINDS
