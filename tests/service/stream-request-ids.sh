# Every stream request the user interface hears created it also hears destroyed, whatever its
# dynamic driver id: the primary instance's (0) is announced both times; a numbered one (2), and
# one of a negative id, which no front end sends, at neither. The last request, a primary one
# announced after them all, shows when every event before it has arrived.
source "$(dirname "$0")/common.sh"

install_and_start
"$cli" listen StreamRequestEvent --reply 'response_code: SUCCESS' >"$work/events" &
wait_listening 1005
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'

# Dynamic driver id and the CREATED/DESTROYED events heard for its request.
cases=("-1 0/0" "0 1/1" "2 0/0" "0 1/1")
for i in "${!cases[@]}"; do
  read -r id _ <<<"${cases[i]}"
  host="stream_requests { host_pid: $((4300 + i)) host_description: \"Zoom.exe\" dynamic_driver_id: $id }"
  expect_reply "command_type: STREAM_REQUEST_CREATE $host" 'response_code: SUCCESS'
  expect_reply "command_type: STREAM_REQUEST_DESTROY $host" 'response_code: SUCCESS'
done

heard() {
  grep -c "event: $1 host_pid: $2 " "$work/events" || true
}
last=$((4300 + ${#cases[@]} - 1))
for _ in $(seq "$(scaled 1000)"); do
  (($(heard DESTROYED "$last") > 0)) && break
  sleep 0.01
done
for i in "${!cases[@]}"; do
  read -r id expected <<<"${cases[i]}"
  pid=$((4300 + i))
  [[ "$(heard CREATED "$pid")/$(heard DESTROYED "$pid")" == "$expected" ]] ||
    fail "id $id: $(heard CREATED "$pid") CREATED, $(heard DESTROYED "$pid") DESTROYED, expected $expected: $(cat "$work/events")"
done
