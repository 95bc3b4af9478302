# Clear all: the pairing service is asked to forget its history (CAMERA_CLEAR_PAIRED_HISTORY),
# every save file and config.ini go and the statistics are zeroed; without a pairing service the
# command still succeeds, with one error line.
source "$(dirname "$0")/common.sh"

install_and_start
expect_reply 'command_type: SCENE_CREATE scenes { id: 1 }' 'response_code: SUCCESS'
expect_reply "command_type: STREAM_REQUEST_CREATE $(request 4242)" 'response_code: SUCCESS'
sleep 1.5
expect_reply "command_type: STREAM_REQUEST_DESTROY $(request 4242)" 'response_code: SUCCESS'
expect_reply 'command_type: ANALYTICS_GET_STATS' 'total_streams: 1'
expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
for file in Scene/scene0 Scene/scene1 Camera/cameras Device/devices config.ini; do
  [[ -e "$data/$file" ]] || fail "$file was not saved"
done

"$cli" listen 1003 --reply 'response_code: SUCCESS' --count 1 >"$work/pairing" &
pairing=$!
wait_listening 1003
expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
wait "$pairing"
expect_equal "$(cat "$work/pairing")" 'command_type: CAMERA_CLEAR_PAIRED_HISTORY'
for file in Scene/scene0 Scene/scene1 Camera/cameras Device/devices config.ini; do
  [[ ! -e "$data/$file" ]] || fail "$file is still there"
done
! logged "ClearAllSaves: error clearing pairing history" || fail "the pairing service answered"
expect_reply 'command_type: SCENE_GET_LIST' 'response_code: SUCCESS'
[[ "$(send 'command_type: SCENE_GET_LIST')" != *"scenes {"* ]] || fail "a scene is left"
stats="$(send 'command_type: ANALYTICS_GET_STATS')"
for field in total_streams last_stream_duration total_stream_duration \
  max_num_simultaneous_channels; do
  [[ "$stats" == *"$field: 0 "* ]] || fail "$field is not zero in [$stats]"
done
[[ "$stats" != *"stream_requests {"* ]] || fail "an application record is left in [$stats]"
decoded_stats >"$work/decoded"
grep -qx '  total_streams: 0' "$work/decoded" || fail "the file holds $(cat "$work/decoded")"

# Nobody listens on the pairing channel now.
expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
wait_logged "(error) ClearAllSaves: error clearing pairing history"
