# A string that is not UTF-8 makes the command unparsable: the listener answers it as invalid.
source "$(dirname "$0")/common.sh"

"$cli" listen Command --count 1 >"$work/listener" 2>/dev/null &
listener=$!
wait_listening 1001

reply="$("$cli" send Command 'command_type: STREAM_REQUEST_CREATE stream_requests { host_description: "\377" }' 2>/dev/null)"
expect_equal "$reply" "response_code: ERROR_INVALID_COMMAND"
wait "$listener" || fail "the listener did not end cleanly"
expect_equal "$(cat "$work/listener")" "unparsable message of 7 bytes"
