# A headless service whose Stream Deck plug-in answers the first push starts the scenes the keys
# reach: the default scene, the start-up scene and the scenes of order 1 to 5, each once; a scene
# of a later order that is not the start-up scene stays stopped.
source "$(dirname "$0")/common.sh"

install_and_start
for id in 1 2 3 4 5 6 7; do
  expect_reply "command_type: SCENE_CREATE scenes { id: $id }" 'response_code: SUCCESS'
done
expect_reply 'command_type: GLOBAL_SETTINGS_SET global_settings { startup_scene_id: 7 log_level: LOG_LEVEL_DEBUG }' 'response_code: SUCCESS'
expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
stop_service
rm -f "$product"/log*.txt

"$cli" listen 1102 --count 1 >"$work/pushed" &
plugin=$!
restart_service
wait "$plugin"
[[ "$(cat "$work/pushed")" == *"enabled_scenes: 1 enabled_scenes: 2 enabled_scenes: 3 enabled_scenes: 4 enabled_scenes: 5 default_scene_order: 0 startup_scene_order: 7 "* ]] ||
  fail "the push was $(cat "$work/pushed")"
for id in 0 1 2 3 4 5 7; do
  wait_logged "StartScene: scene $id started"
done
expect_reply 'command_type: SCENE_GET_LIST' 'response_code: SUCCESS'
for id in 0 1 2 3 4 5 7; do
  expect_equal "$(service_log | grep -cxF "(info) StartScene: scene $id started")" 1
done
! logged "StartScene: scene 6 started" || fail "scene 6 was started"
# A running scene renders, at least once a second while nobody watches; a stopped one not.
sleep 1.5
"$cli" shm-read 7 | grep '^header frame=[0-9]' >/dev/null || fail "scene 7 renders nothing: $("$cli" shm-read 7)"
"$cli" shm-read 6 | grep '^header frame=-1 ' >/dev/null || fail "scene 6 renders: $("$cli" shm-read 6)"
