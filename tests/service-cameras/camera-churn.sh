# A USB camera unplugged and plugged in again, round after round, with the user's "clear all
# saves" (SERVICE_CLEAR_SAVES) or CAMERA_DESTROY_ALL sent while it arrives: every camera deleted
# is one that no scene and no proxy uses any more. At the end the service runs, the camera is
# back in scene 0, and (under the sanitizer build) no sanitizer report was written.
# OXW_CHURN_ROUNDS sets the number of rounds (default 20, well under a minute; on the harsh
# cameras about a minute).
source "$(dirname "$0")/common.sh"

rounds="${OXW_CHURN_ROUNDS:-20}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$work/sanitizer"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$work/sanitizer"

install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"

# Between 0.3 and 1.8 seconds.
pause() {
  sleep "$(printf '0.%d' $((3 + RANDOM % 10)))"
  ((RANDOM % 2 == 0)) || sleep 0.8
}

for round in $(seq "$rounds"); do
  "$simctl" unplug '#0' || fail "round $round: the camera was not unplugged"
  sleep 0.3
  "$simctl" plug '#0' || fail "round $round: the camera was not plugged"
  pause
  if ((round % 2 == 0)); then
    expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
    # As the user interface does after clearing: the default scene again.
    send 'command_type: SCENE_CREATE scenes { id: 0 }' >/dev/null
  else
    expect_reply 'command_type: CAMERA_DESTROY_ALL' 'response_code: SUCCESS'
  fi
  [[ "$(query STATE)" == RUNNING ]] || fail "round $round: the service stopped"
done

# Once more, with nothing sent meanwhile: the camera comes back into the default scene.
send 'command_type: SCENE_CREATE scenes { id: 0 }' >/dev/null
"$simctl" unplug '#0' || fail "the camera was not unplugged"
sleep 0.3
placed="$(grep -c "default_scene_event: 1" "$work/events" || true)"
"$simctl" plug '#0' || fail "the camera was not plugged"
for _ in $(seq 3000); do
  (($(grep -c "default_scene_event: 1" "$work/events" || true) > placed)) && break
  sleep 0.01
done
(($(grep -c "default_scene_event: 1" "$work/events" || true) > placed)) \
  || fail "the camera did not come back into scene 0"
expect_reply 'command_type: SCENE_GET_DETAILS scenes { id: 0 }' 'Norva Oxa R8'
expect_equal "$(query STATE)" RUNNING
reports="$(cat "$work"/sanitizer* 2>/dev/null || true)"
expect_equal "$reports" ""
