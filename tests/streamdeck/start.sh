# The plug-in asks the service for the key state before it connects to the application, and
# answers the service's pushes from then on; without a service it says so and connects anyway.
source "$(dirname "$0")/common.sh"

start_service
output="$(printf 'await 1\nrun head -n 1 %s\nrun %s\nclose\n' "$work/service" \
  "$(push_command '')" | run_probe)"
expect_equal "$output" "$registration
command_type: STREAM_DECK_GET_STATE
response_code: SUCCESS
exit 0"
expect_equal "$(console)" ""
stop_service

output="$(printf 'await 1\nclose\n' | run_probe)"
expect_equal "$output" "$registration
exit 0"
expect_equal "$(console)" "RequestStateUpdate: error sending command
-"
# No log file: the plug-in writes its few lines to the console only.
expect_equal "$(find "$OXW_ROOT" -type f)" ""

# Another program (a second plug-in) holds the state channel: one console line, and the plug-in
# still asks the service for the key state.
"$cli" listen 1102 --reply 'response_code: SUCCESS' >"$work/squatter" &
squatter=$!
wait_listening 1102
start_service
output="$(printf 'await 1\nclose\n' | run_probe)"
expect_equal "$output" "$registration
exit 0"
expect_equal "$(console)" "OxwZodireDizoDezera: error listening for state updates
-"
expect_equal "$(head -n 1 "$work/service")" "command_type: STREAM_DECK_GET_STATE"
stop_service
kill "$squatter"
