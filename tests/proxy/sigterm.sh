# SIGTERM ends a streaming proxy in order: the handler only marks it, the main loop logs and stops,
# the session is closed and the SDK shut down, and the exit code is 0.
source "$(dirname "$0")/common.sh"

start_proxy
stream_usb_camera 10
wait_logged "HandlePropertyEvent: evf was internally started"
kill -TERM "$proxy_pid"
expect_exit_within 2
proxy_log | grep -F -e "terminating oxw proxy.." -e "CloseSessionCommand: session closed" \
  -e "camvex uninitialized" -e "oxw proxy done" | sed 's/^([a-z]*) (proxy) //' >"$work/order"
[[ "$(cat "$work/order")" == "terminating oxw proxy..
CloseSessionCommand: session closed
camvex uninitialized
oxw proxy done" ]] || fail "shutdown order: $(cat "$work/order")"
[[ -n "$(journal_calls CvxEndSession)" ]] || fail "the session was not ended"
[[ -n "$(journal_calls CvxShutdown)" ]] || fail "the SDK was not shut down"
