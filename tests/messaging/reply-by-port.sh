# A listener on a fixed name answers with the reply it was given, reached by its port number.
source "$(dirname "$0")/common.sh"

"$cli" listen CameraEvent --count 1 --reply 'response_code: ERROR assigned_port: 1009' \
  >"$work/listener" &
listener=$!
wait_listening 1004

reply="$("$cli" send 1004 'command_type: CAMERA_EVENT')"
expect_equal "$reply" "response_code: ERROR assigned_port: 1009"
wait "$listener" || fail "the listener did not end cleanly"
expect_equal "$(cat "$work/listener")" "command_type: CAMERA_EVENT"
