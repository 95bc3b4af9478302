# Downloads that take two seconds each: the stream goes on at that pace, a command that needs the
# camera alone waits for the download under way within the pause protocol's ten seconds, and the
# proxy still ends in order on SERVICE_SHUTDOWN.
source "$(dirname "$0")/common.sh"

start_proxy
stream_usb_camera 40
wait_logged "HandlePropertyEvent: evf was internally started"
sleep 1.5
"$simctl" delay '#0' CvxFetchLiveViewImage 2000 0
slow=$(now_ms)
sleep 5
read -r messages distinct <<<"$(frames_between $((slow + 1000)) $((slow + 5000)))"
expect_between "$distinct" 1 4 "camera frames in 4 s of 2 s downloads"
expect_live_frames_from "$slow" "slow downloads"

started=$EPOCHREALTIME
expect_reply "command_type: CAMERA_GET_SETTINGS $usb_camera" 'response_code: SUCCESS'
awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 10.5) }' ||
  fail "the settings took longer than the pause protocol allows"
grep -F '"delay":"CvxFetchLiveViewImage"' "$CAMVEX_SIM_JOURNAL" | grep -F '"ended":"elapsed"' >/dev/null ||
  fail "no download waited"

"$simctl" delay '#0' CvxFetchLiveViewImage 0
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 4
expect_orderly_end "APIProxyCommandManager::Shutdown"
