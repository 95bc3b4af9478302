# Hostile local clients of the Command channel: a parse bomb costs the service no more than
# 64 MiB; idle connections and readers that never read their large replies delay nobody else's
# request; requests that never log are reclaimed after 10 s; a data folder outside every user's
# profile is refused.
source "$(dirname "$0")/common.sh"

install_and_start
# With the user interface's mode no camera search runs for each request; the one that leaving
# headless mode starts is over first.
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
wait_logged "CameraEvent::Send: camera pairing detected"
python3 "$(dirname "$0")/hostile-clients.py" "$(query PID)" || fail "the Command channel gave way"

# Stream requests whose clients never send a line.
for pid in $(seq 60001 60032); do
  expect_reply "command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: $pid host_description: \"silent.exe\" }" \
    'response_code: SUCCESS'
done
# Each ends 10 s after its creation; the service's events (the interface's notices, which find
# no interface here) run one after another without waiting, so the last ends soon after its 10 s.
created=$(date +%s%N)
for _ in $(seq 200); do
  [[ "$(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')" != *"host_pid: 600"* ]] && break
  sleep 0.1
done
took=$((($(date +%s%N) - created) / 1000000))
[[ "$(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')" != *"host_pid: 600"* ]] ||
  fail "silent requests were not reclaimed: $(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')"
echo "silent requests reclaimed $took ms after the last was created"
((took <= 12000)) || fail "silent requests were reclaimed only $took ms after the last was created"
expect_reply 'command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: 61000 host_description: "zoom.exe" }' \
  'response_code: SUCCESS'

# A folder outside the profiles: the service would write its saves there.
outside="$work/outside"
mkdir -p "$outside"
expect_reply "command_type: STREAM_REQUEST_CREATE win_user_data_dir_path: \"$outside\" stream_requests { host_pid: 61001 host_description: \"zoom.exe\" }" \
  'response_code: SUCCESS'
wait_logged "SetUserDataDirectory: ignoring unusable data folder $outside"
[[ ! -e "$outside/Oxa Webcam Utility" ]] || fail "the service wrote into $outside"
expect_equal "$(query STATE)" RUNNING
