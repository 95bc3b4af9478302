# Shared by the camera proxy scenarios; sourced with the paths of OxwProxy, oxw-cli,
# camvex-simctl, the frame probe, the scenario folder and the placeholder pictures as $1..$6.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
proxy_exe="$1"
cli="$2"
simctl="$3"
probe="$4"
scenarios="$5"
pictures="$6"

work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

export OXW_ROOT="$work/root"
product="$OXW_ROOT/ProgramData/Norva/Oxa Webcam Utility"
data="$work/data/Oxa Webcam Utility"
mkdir -p "$product" "$data"
cp "$pictures"/*.jpg "$product/"
printf '[User]\r\nDataDirPath=%s\r\n' "$work/data" >"$product/userconfig.ini"
printf '[Global]\r\nLogLevel=4\r\n' >"$data/config.ini"
export CAMVEX_SIM="$work/scenario.json"
export CAMVEX_SIM_JOURNAL="$work/journal.jsonl"
cp "$scenarios/usb-camera.json" "$CAMVEX_SIM"

port=1010
usb_camera='cameras { model_name: "Norva Oxa R8" serial_number: "083021000123" }'

fail() {
  echo "FAIL: $*" >&2
  echo "--- proxy log" >&2
  proxy_log | tail -60 >&2 || true
  exit 1
}

# Every line the proxies of this scenario logged, oldest run first, without time stamps.
proxy_log() {
  product_log
}

# The proxy's lines without their level and tag.
proxy_messages() {
  proxy_log | sed 's/^([a-z]*) (proxy) //'
}

nothing_listens() {
  [[ -z "$(ss -Htln)" ]] || fail "something listens: $(ss -Htln)"
}

# Starts a proxy with the arguments after proxyId (default: the port, not headless).
start_proxy() {
  (($#)) || set -- "$port" 0
  "$proxy_exe" proxyId "$@" 2>"$work/proxy.stderr" &
  proxy_pid=$!
  wait_listening "$port"
}

# Sends one command text to the proxy and prints its reply. The proxy serves only the process
# that started it, this shell: the connection is the shell's own, and oxw-cli speaks on it. Run
# it in this shell, not in a subshell (a $(...) of its own): its output goes to a file instead.
send() {
  local connection status=0
  exec {connection}<>"/dev/tcp/127.0.0.1/$port"
  "$cli" send "$port" "$1" --fd "$connection" || status=$?
  exec {connection}>&-
  return $status
}

# Sends one command text and sets reply to the proxy's reply.
send_for_reply() {
  send "$1" >"$work/reply" || true
  reply="$(cat "$work/reply")"
}

expect_reply() {
  send_for_reply "$1"
  [[ "$reply" == *"$2"* ]] || fail "reply to [$1] is [$reply], expected [$2]"
}

# Waits for the proxy to end within the seconds given; fails unless it exits with 0.
expect_exit_within() {
  local deadline=$((SECONDS + $1 + 1)) started=$EPOCHREALTIME
  while kill -0 "$proxy_pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the proxy did not end within $1 s"
    sleep 0.01
  done
  local status=0
  wait "$proxy_pid" || status=$?
  [[ $status == 0 ]] || fail "the proxy exited with $status"
  awk -v a="$started" -v b="$EPOCHREALTIME" -v limit="$1" 'BEGIN { exit !(b - a <= limit) }' ||
    fail "the proxy took longer than $1 s to end"
}

# After the line that started the shutdown: the session closed, the SDK shut down and the proxy
# done, in this order.
expect_orderly_end() {
  proxy_messages | grep -F -e "$1" -e "CloseSessionCommand: session closed" \
    -e "camvex uninitialized" -e "oxw proxy done" >"$work/order"
  [[ "$(cat "$work/order")" == "$1
CloseSessionCommand: session closed
camvex uninitialized
oxw proxy done" ]] || fail "shutdown order: $(cat "$work/order")"
  [[ -n "$(journal_calls CvxEndSession)" ]] || fail "the session was not ended"
  [[ -n "$(journal_calls CvxShutdown)" ]] || fail "the SDK was not shut down"
}

# Opens the session of the USB camera and starts its stream and preview to port 1050, where the
# frame probe listens for the seconds given; its lines go to $work/frames. The reply to the
# session request must hold the text given second (default: its success).
stream_usb_camera() {
  "$probe" 1050 "$1" >"$work/frames" &
  probe_pid=$!
  wait_listening 1050
  expect_reply 'command_type: CAMERA_OPEN_SESSION cameras { connection_type: USB }' "${2:-response_code: SUCCESS}"
  expect_reply "command_type: CAMERA_START_STREAM assigned_port: 1050 $usb_camera" 'response_code: SUCCESS'
  expect_reply "command_type: CAMERA_START_PREVIEW $usb_camera" 'response_code: SUCCESS'
}

# The sizes of the frames received, one WIDTHxHEIGHT a line.
frame_sizes() {
  awk '{ print $2 "x" $3 }' "$work/frames" | sort -u
}

# Wall-clock milliseconds, the probe's time base.
now_ms() {
  local t=$EPOCHREALTIME
  echo $(( ${t%.*} * 1000 + 10#${t#*.} / 1000 ))
}

# Frames that arrived in [from, to) ms: the count of messages and of distinct camera frames, as
# "messages distinct".
frames_between() {
  awk -v from="$1" -v to="$2" '$1 >= from && $1 < to { n++; if ($4 >= 0 && !seen[$4]++) d++ }
    END { printf "%d %d\n", n, d }' "$work/frames"
}

# A count over some seconds as a rate with one decimal.
rate() {
  awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f\n", n / s }'
}

# Fails unless a number lies in [low, high].
expect_between() {
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }' ||
    fail "$4: $1 is not between $2 and $3"
}

# The journal's calls of one SDK function, one per line.
journal_calls() {
  grep -F "\"call\":\"$1\"" "$CAMVEX_SIM_JOURNAL" || true
}
