# The saved data at start: what was saved comes back; a scene file that cannot be read (truncated,
# zero length, random bytes, a folder) is moved aside beside itself and the other scenes load,
# while every other save, the statistics and config.ini stay as they were.
source "$(dirname "$0")/common.sh"

install_and_start
expect_reply 'command_type: SCENE_CREATE scenes { id: 1 }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_CREATE scenes { id: 2 }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_SET_NAME scenes { id: 2 name: "Desk" }' 'response_code: SUCCESS'
expect_reply "command_type: STREAM_REQUEST_CREATE $(request 4242)" 'response_code: SUCCESS'
sleep 1.5
expect_reply "command_type: STREAM_REQUEST_DESTROY $(request 4242)" 'response_code: SUCCESS'
expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
stop_service
cp -r "$data" "$work/saved"

restart_service
expect_reply 'command_type: SCENE_GET_LIST' 'name: "Desk"'
expect_equal "$(send 'command_type: SCENE_GET_LIST' | grep -o 'scenes {' | wc -l)" 3
! logged "error loading saved data" || fail "the saved data did not load"
stop_service

while IFS='|' read -r kind make; do
  rm -rf "$data" "$product"/log*.txt
  cp -r "$work/saved" "$data"
  rm -f "$data/Scene/scene2"
  eval "$make"
  restart_service
  wait_logged "(error) APICommandManager::StartListening: error loading saved data"
  expect_equal "$(send 'command_type: SCENE_GET_LIST' | grep -o 'scenes {' | wc -l)" 2
  ! send 'command_type: SCENE_GET_LIST' | grep -q 'name: "Desk"' || fail "$kind: scene 2 loaded"
  aside=("$data"/Scene/scene2.unreadable-*)
  [[ -e "${aside[0]}" ]] || fail "$kind: scene2 was not moved aside"
  ! compgen -G "$data/Unreadable saves *" >/dev/null || fail "$kind: the save folders were moved"
  for folder in InputStream Camera Device; do
    diff -r "$work/saved/$folder" "$data/$folder" >/dev/null ||
      fail "$kind: $folder was not kept as it was"
  done
  cmp -s "$work/saved/Stats/stats" "$data/Stats/stats" || fail "$kind: the statistics changed"
  expect_reply 'command_type: ANALYTICS_GET_STATS' 'total_streams: 1'
  [[ -f "$data/config.ini" ]] || fail "$kind: config.ini is gone"
  stop_service
done <<'KINDS'
truncated|printf '\x0a\x20' >"$data/Scene/scene2"
zero-length|: >"$data/Scene/scene2"
random-bytes|printf '\xff\xfe\x13\x88\x01\x77' >"$data/Scene/scene2"
folder|mkdir "$data/Scene/scene2"
KINDS
