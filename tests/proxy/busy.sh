# A camera that another program holds streams the busy picture instead of its live view.
source "$(dirname "$0")/common.sh"

start_proxy
stream_usb_camera 8
wait_logged "HandlePropertyEvent: evf was internally started"
sleep 1
"$simctl" busy '#0' on
start=$(now_ms)
wait_logged "SetStatus: CVX_ERR_DEVICE_BUSY or CVX_ERR_COMM_PORT_IS_IN_USE"
sleep 1.5
# After the switch the frames carry no camera frame number, all show one picture, and the size
# stays that of the stream.
awk -v from=$((start + 1000)) '$1 >= from' "$work/frames" >"$work/busy"
[[ -s "$work/busy" ]] || fail "no frame arrived while busy"
[[ "$(awk '{ print $2, $3, $4 }' "$work/busy" | sort -u)" == "1920 1080 -1" ]] ||
  fail "busy frames: $(awk '{ print $2, $3, $4 }' "$work/busy" | sort -u | head -3)"
[[ "$(awk '{ print $5 }' "$work/busy" | sort -u | wc -l)" == 1 ]] || fail "the busy picture changes"
expect_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
expect_exit_within 2
