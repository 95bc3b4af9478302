# Headless, a burst of stream requests whose clients never send a keep-alive: each ends within
# 11 s of its creation, so a real application 12 s after the last gets a request and its stream.
# Without a camera here; request-burst-camera.sh runs the same with the USB camera plugged in.
# The request-spread scenarios space the creates ($spacing_us apart, $creates of them) and may
# plug the camera in before the create of index $camera_arrives_at (from 0), its first frame
# $first_frame_ms after its live view starts.
source "$(dirname "$0")/common.sh"
creates="${creates:-40}"
spacing_us="${spacing_us:-0}"
camera_arrives_at="${camera_arrives_at:-}"
[[ -n "${with_camera:-}" && -z "$camera_arrives_at" ]] ||
  sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
[[ -z "${first_frame_ms:-}" ]] ||
  sed -i "s/\"fps\": 30,/\"fps\": 30, \"first_frame_ms\": $first_frame_ms,/" "$CAMVEX_SIM"
serial="083021000123"
install_and_start

# Microseconds on the wall clock.
now_us() { echo "${EPOCHREALTIME/./}"; }
sleep_until_us() {
  local left=$(($1 - $(now_us)))
  ((left <= 0)) || sleep "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))"
}

# Made-up hosts; the list holds 32, and a burst of 40 fills it.
accepted=0
start=$(now_us)
for index in $(seq 0 $((creates - 1))); do
  sleep_until_us $((start + index * spacing_us))
  [[ "$index" != "$camera_arrives_at" ]] || "$simctl" plug "$serial" || fail "the camera was not plugged"
  reply="$(send "command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: $((60001 + index)) host_description: \"silent.exe\" }")"
  [[ "$reply" != *"response_code: SUCCESS"* ]] || accepted=$((accepted + 1))
done
burst=$(now_us)
expect_equal "$accepted" $((creates < 32 ? creates : 32))

# "PID STAMP" for each info line of the log that matches the pattern (sed, the pid its group).
logged_at() {
  cat "$product"/log*.txt 2>/dev/null | tr -d '\r' |
    sed -n "s/^\([0-9-]* [0-9:]*\) (info) $1\$/\2 \1/p"
}
created_line='CreateStreamRequest: stream request \([0-9]*\)\.0 created'
destroyed_line='DestroyStreamRequest: destroying stream request \([0-9]*\)'
for _ in $(seq 300); do
  (($(logged_at "$destroyed_line" | wc -l) >= accepted)) && break
  sleep 0.1
done
expect_equal "$(logged_at "$destroyed_line" | wc -l)" "$accepted"
# The log stamps whole seconds.
declare -A created
while read -r pid stamp; do
  created[$pid]=$(date -u -d "$stamp" +%s)
done < <(logged_at "$created_line")
late=""
while read -r pid stamp; do
  took=$(($(date -u -d "$stamp" +%s) - created[$pid]))
  ((took <= 11)) || late+=" $pid ($took s)"
done < <(logged_at "$destroyed_line")
[[ -z "$late" ]] || fail "destroyed later than 11 s after their creation:$late"

# A real application: it gets a request, keeps it alive, and scene 0's ring moves on.
sleep_until_us $((burst + 12000000))
host='stream_requests { host_pid: 61000 host_description: "zoom.exe" }'
reply="$(send "command_type: STREAM_REQUEST_CREATE $host")"
[[ "$reply" == *"response_code: SUCCESS"* && "$reply" == *"assigned_port: "* ]] ||
  fail "the application's create answered [$reply]"
[[ "$reply" == *"scenes { transition_type: DIRECT id: 0 "* ]] || fail "no scene 0 in [$reply]"
expect_reply "command_type: SERVICE_LOG_MESSAGE log_message: \"alive\" $host" 'response_code: SUCCESS'
if [[ -n "${with_camera:-}" ]]; then
  # The rescans still find the camera; it was opened once and stays in the default scene.
  for _ in $(seq 200); do
    [[ "$(send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }')" == *"$serial"* ]] && break
    sleep 0.1
  done
  [[ "$(send 'command_type: SCENE_GET_DETAILS scenes { id: 0 }')" == *"$serial"* ]] ||
    fail "the camera is not in the default scene"
  expect_equal "$(service_log | grep -cF "HandleCameraConnected: open camera session success" || true)" 1
  # Its live view moves in the scene: two frames half a second apart differ, once the scene,
  # idle while it had no client, renders at the full rate again.
  moving=""
  for _ in $(seq 20); do
    "$cli" shm-read 0 --raw "$work/earlier.bgra" >/dev/null
    sleep 0.5
    "$cli" shm-read 0 --raw "$work/later.bgra" >/dev/null
    cmp -s "$work/earlier.bgra" "$work/later.bgra" || { moving=1 && break; }
  done
  [[ -n "$moving" ]] || fail "the camera's frames do not reach scene 0"
fi
newest_frame() { "$cli" shm-read 0 | sed -n 's/^header frame=\([0-9]*\).*/\1/p'; }
first="$(newest_frame)"
[[ -n "$first" ]] || fail "scene 0 has no ring"
for _ in $(seq 100); do
  (($(newest_frame) > first)) && break
  sleep 0.1
done
(($(newest_frame) > first)) || fail "scene 0 does not fill"
expect_reply 'command_type: STREAM_REQUEST_GET_ALL_LIST' 'host_pid: 61000'
