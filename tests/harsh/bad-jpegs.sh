# Every other live-view frame spoiled (corrupt, cut short, a header claiming a huge frame, CMYK,
# grey, other subsampling): the proxy streams on and sends only frames that decoded, at the
# camera's size, and ends in order.
source "$(dirname "$0")/common.sh"

start_proxy
stream_usb_camera 30
wait_logged "HandlePropertyEvent: evf was internally started"
"$simctl" spoil '#0' 2 corrupt,truncated,huge,cmyk,grey,444,422
spoiled=$(now_ms)
sleep 5
grep -F '"spoiled":"huge"' "$CAMVEX_SIM_JOURNAL" >/dev/null || fail "no frame was spoiled"
expect_live_frames_from $((spoiled + 500)) "spoiled live view"
read -r messages distinct <<<"$(frames_between $((spoiled + 1000)) $((spoiled + 5000)))"
((distinct >= 20)) || fail "only $distinct camera frames in 4 s"
[[ "$(frame_sizes)" == 1920x1080 ]] || fail "frame sizes: $(frame_sizes)"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 3
expect_orderly_end "APIProxyCommandManager::Shutdown"
