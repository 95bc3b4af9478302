# SIGTERM ends a streaming proxy in order: the handler only marks it, the main loop logs and stops,
# the session is closed and the SDK shut down, and the exit code is 0.
source "$(dirname "$0")/common.sh"

start_proxy
stream_usb_camera 10
wait_logged "HandlePropertyEvent: evf was internally started"
kill -TERM "$proxy_pid"
expect_exit_within 2
expect_orderly_end "terminating oxw proxy.."
