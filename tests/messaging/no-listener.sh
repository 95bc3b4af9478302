# Without a listener there is no reply, and send says so by its exit status.
source "$(dirname "$0")/common.sh"

status=0
"$cli" send Command 'command_type: SERVICE_LOAD' >"$work/reply" 2>/dev/null || status=$?
expect_equal "$status" 1
expect_equal "$(cat "$work/reply")" ""
