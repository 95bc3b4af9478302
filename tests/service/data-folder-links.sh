# A client names a profile's roaming folder whose data folder is a link out of every profile, and
# another whose data folder it swaps for such a link after the service took it: the service
# writes nothing through either link and warns once for each.
source "$(dirname "$0")/common.sh"

install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'

# Saves that touch each of the folders: config.ini, the statistics and two scenes.
save_scenes() {
  for id in 0 5; do
    send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
  done
  expect_reply 'command_type: SCENE_SAVE' 'response_code: SUCCESS'
}

create_with_root() {
  expect_reply "command_type: STREAM_REQUEST_CREATE win_user_data_dir_path: \"$1\" stream_requests { host_pid: $2 host_description: \"zoom.exe\" }" \
    'response_code: SUCCESS'
}

warnings_for() {
  service_messages | grep -cxF "SetUserDataDirectory: ignoring unusable data folder $1" || true
}

# A link made before the root is named.
bob="$OXW_ROOT/Users/bob/AppData/Roaming"
mkdir -p "$bob" "$work/outside-bob"
ln -s "$work/outside-bob" "$bob/Oxa Webcam Utility"
create_with_root "$bob" 7001
save_scenes
wait_logged "SetUserDataDirectory: ignoring unusable data folder $bob"

# A folder taken first, then swapped for a link.
carol="$OXW_ROOT/Users/carol/AppData/Roaming"
mkdir -p "$carol" "$work/outside-carol"
create_with_root "$carol" 7002
save_scenes
[[ -f "$carol/Oxa Webcam Utility/Scene/scene5" ]] || fail "the named folder was not used"
mv "$carol/Oxa Webcam Utility" "$carol/Oxa Webcam Utility.old"
ln -s "$work/outside-carol" "$carol/Oxa Webcam Utility"
save_scenes
create_with_root "" 7003
wait_logged "SetUserDataDirectory: ignoring unusable data folder $carol"

for outside in "$work/outside-bob" "$work/outside-carol"; do
  [[ -z "$(ls -A "$outside")" ]] || fail "the service wrote through a link into $outside: $(ls -R "$outside")"
done
expect_equal "$(warnings_for "$bob")" 1
expect_equal "$(warnings_for "$carol")" 1
[[ -f "$data/Scene/scene5" ]] || fail "the saves did not go back to the service's own folder"
expect_equal "$(query STATE)" RUNNING
