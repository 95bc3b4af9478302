# A command sent by channel name reaches the listener of that channel and its reply comes back.
source "$(dirname "$0")/common.sh"

"$cli" listen Command --count 1 >"$work/listener" &
listener=$!
wait_listening 1001

reply="$("$cli" send Command 'command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: 1234 host_description: "x" dynamic_driver_id: 0 }')"
expect_equal "$reply" "response_code: SUCCESS"
wait "$listener" || fail "the listener did not end cleanly after its count"
expect_equal "$(cat "$work/listener")" \
  'command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: 1234 host_description: "x" dynamic_driver_id: 0 }'
