# Three video applications on the primary build while a camera command hangs in the SDK for 30 s
# and holds the service's Command channel: their log lines still keep their stream requests
# alive, so after the hang all three are still the service's requests and still stream the scene.
# Run with the service scenarios' arguments, vcam-probe and camvex-simctl.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
probe="$5"
simctl="$6"
cp -r "$installed/../../../Windows/System32" "$OXW_ROOT/Windows/"
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"

"$OXW_ROOT/Windows/System32/regsvr32.exe" /s "$program_folder/oxa-webcam-utility-filter6-x64.ax" \
  || fail "regsvr32 failed"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123) - 1"

# A minute of frames each, far past the hang.
probes=()
for n in 1 2 3; do
  "$probe" --frames 1800 >"$work/probe$n.out" 2>&1 &
  probes+=($!)
done
pids() {
  send 'command_type: STREAM_REQUEST_GET_ALL_LIST' | grep -o 'host_pid: [0-9]*' | sort -u
}
for _ in $(seq 1000); do
  (($(pids | wc -l) == 3)) && break
  sleep 0.01
done
requests="$(pids)"
(($(wc -l <<<"$requests") == 3)) || fail "three probes are not three requests: [$requests]"

camera='cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" }'
"$simctl" delay '#0' CvxReadProperty hang || fail "the hang was not set"
send "command_type: CAMERA_GET_SETTINGS $camera" >"$work/settings" &
settings=$!
wait_logged "APICommandManager::Callback: CAMERA_GET_SETTINGS"
sleep 30
"$simctl" delay '#0' CvxReadProperty 0 || fail "the hang was not ended"
wait "$settings" || true
# A call did hang until it was cleared, so the Command channel was held meanwhile.
for _ in $(seq 500); do
  grep -F '"delay":"CvxReadProperty"' "$CAMVEX_SIM_JOURNAL" | grep -qF '"ended":"cleared"' && break
  sleep 0.01
done
grep -F '"delay":"CvxReadProperty"' "$CAMVEX_SIM_JOURNAL" | grep -qF '"ended":"cleared"' ||
  fail "no camera call hung"
fps_lines() {
  service_log | grep -c "LogFps: stream client ($1) fps: " || true
}
declare -A before
for pid in $(sed 's/host_pid: //' <<<"$requests"); do before[$pid]=$(fps_lines "$pid"); done

expect_equal "$(pids)" "$requests"
logged "StreamRequestEvent::Send: got a stream request time out event" &&
  fail "a request timed out behind the hung camera"
# Each stream client still counts frames of the scene after the hang.
for pid in $(sed 's/host_pid: //' <<<"$requests"); do
  wait_matched "^\(info\) LogFps: stream client \($pid\) fps: [0-9]+ width: 1280 height: 720$" \
    "no frame-rate line of the stream client $pid"
  for _ in $(seq 1000); do
    (($(fps_lines "$pid") > before[$pid])) && break
    sleep 0.01
  done
  (($(fps_lines "$pid") > before[$pid])) || fail "the stream client $pid streams no more after the hang"
done
for running in "${probes[@]}"; do kill "$running" 2>/dev/null || true; done
"$sc" stop >/dev/null || fail "the service did not stop"
