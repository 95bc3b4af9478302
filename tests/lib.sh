# Helpers shared by the black-box scenarios of several areas; sourced by an area's common.sh,
# which defines fail.

# OXW_SANITIZED is 1 when the programs under test are a sanitizer build; the sanitizer tree's
# tests get it from their build, with the factors by which a scenario's waits and memory bounds
# are scaled there (tests/CMakeLists.txt). The default build keeps its own. The factors reach the
# Python parts of scenarios through the environment (tests/scaling.py).
OXW_SANITIZED="${OXW_SANITIZED:-0}"
export OXW_WAIT_FACTOR="${OXW_WAIT_FACTOR:-1}" OXW_MEMORY_FACTOR="${OXW_MEMORY_FACTOR:-1}"

scale_by() {
  if [[ "$1" == 1 ]]; then
    echo "$2"
  else
    awk -v factor="$1" -v value="$2" 'BEGIN { printf "%.10g\n", factor * value }'
  fi
}

# scaled SECONDS: the wait for the programs under test.
scaled() {
  scale_by "$OXW_WAIT_FACTOR" "$1"
}

# scaled_memory MB: the memory bound for the programs under test.
scaled_memory() {
  scale_by "$OXW_MEMORY_FACTOR" "$1"
}

# Runs a program with its standard output line-buffered, as "$line_buffered" PROGRAM [ARGUMENT...].
line_buffered="$(dirname "${BASH_SOURCE[0]}")/line-buffered"

# Waits until something listens on the port, without connecting to it.
wait_listening() {
  for _ in $(seq "$(scaled 500)"); do
    [[ -n "$(ss -Htln "sport = :$1")" ]] && return 0
    sleep 0.01
  done
  fail "nothing listens on port $1"
}

# Fails unless the text got ($1) is the text expected ($2).
expect_equal() {
  [[ "$1" == "$2" ]] || fail "expected [$2], got [$1]"
}

# Waits until the file has something in it, such as the first frame a listener received.
wait_nonempty() {
  for _ in $(seq "$(scaled 1000)"); do
    [[ -s "$1" ]] && return 0
    sleep 0.01
  done
  fail "nothing was written to $1"
}

# Writes frames into a scene with oxw-cli ($cli, arguments as shm-write takes them) and keeps its
# section open in the background, since a writer's section goes when it closes; returns once the
# frames are written. stop_scene_writers ends them.
scene_writers=()
write_scene() {
  local out="$work/shm-write.${#scene_writers[@]}.txt"
  "$cli" shm-write "$@" --hold 120 >"$out" &
  scene_writers+=($!)
  for _ in $(seq "$(scaled 1000)"); do
    grep -q ' frames=' "$out" 2>/dev/null && return 0
    sleep 0.01
  done
  fail "oxw-cli shm-write $* wrote nothing"
}

stop_scene_writers() {
  local writer
  for writer in "${scene_writers[@]}"; do
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
  done
  scene_writers=()
}

# Every line the programs of the product folder ($product) logged, without time stamps.
product_log() {
  cat "$product"/log*.txt 2>/dev/null | sed 's/^[0-9-]* [0-9:]* //' | tr -d '\r'
}

# Reads the whole log: a grep that quits at the first match would end the writer with SIGPIPE,
# which pipefail reports as a failure.
logged() {
  product_log | grep -F -- "$1" >/dev/null
}

wait_logged() {
  for _ in $(seq "$(scaled 1000)"); do
    logged "$1" && return 0
    sleep 0.01
  done
  fail "never logged: $1"
}

# Waits up to 30 s until the file holds a line with every one of the texts.
wait_in_file() {
  local file="$1"
  shift
  for _ in $(seq "$(scaled 3000)"); do
    local lines
    lines="$(cat "$file" 2>/dev/null || true)"
    for text in "$@"; do
      lines="$(grep -F -- "$text" <<<"$lines" || true)"
    done
    [[ -n "$lines" ]] && return 0
    sleep 0.01
  done
  fail "never in $file: $* ($(cat "$file" 2>/dev/null))"
}

# Plays a service that takes every connection on the port and never answers, in the background.
start_silent_service() {
  python3 -c '
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(64)
held = []
while True:
    held.append(listener.accept()[0])
' "$1" &
  wait_listening "$1"
}

# Waits until the process ($1) has written a line matching the pattern ($3, grep -E) into its
# output file ($2), then fails unless it ends within the given seconds ($4) of that line.
ends_within_after_line() {
  local seen=""
  for _ in $(seq "$(scaled 6000)"); do
    if grep -Eq -- "$3" "$2"; then
      seen=$(date +%s%N)
      break
    fi
    kill -0 "$1" 2>/dev/null || break
    sleep 0.01
  done
  [[ -n "$seen" ]] || fail "no line [$3]: $(cat "$2")"
  while kill -0 "$1" 2>/dev/null; do
    (($(date +%s%N) - seen <= $4 * 1000000000)) || fail "still running $4 s after [$3]"
    sleep 0.01
  done
}

# Waits for the service process to end and its status to read STOPPED; the scenario's own query
# (one field of the control tool's query) tells which service.
wait_stopped() {
  for _ in $(seq "$(scaled 3000)"); do
    [[ "$(query STATE)" == STOPPED && "$(query PID)" == 0 ]] && return 0
    sleep 0.01
  done
  fail "the service did not stop"
}

# camera_netns NAME HOST CAM: a network namespace NAME for a simulated camera, joined to this
# namespace by a veth pair on one bridge (br-cams, HOST/24 on this side, made by the first call)
# with CAM/24 inside and a multicast route on both sides, so that SSDP reaches every camera. A
# camera runs there with `ip netns exec NAME simcam --camera CAM...`. Needs the private network
# and mount namespaces of a scenario (the namespace ends with it).
camera_netns() {
  local name=$1 host=$2 cam=$3
  if ! ip link show br-cams >/dev/null 2>&1; then
    # The namespace files of this scenario only: ip keeps them under /run/netns, which would
    # otherwise be the machine's.
    mkdir -p /run/netns
    mount -t tmpfs -o mode=0755 tmpfs /run/netns
    ip link add br-cams type bridge
    ip addr add "$host/24" dev br-cams
    ip link set br-cams up
    ip route add 239.0.0.0/8 dev br-cams
  fi
  ip netns add "$name"
  ip link add "vh-$name" type veth peer name eth0 netns "$name"
  ip link set "vh-$name" master br-cams
  ip link set "vh-$name" up
  ip -n "$name" addr add "$cam/24" dev eth0
  ip -n "$name" link set eth0 up
  ip -n "$name" link set lo up
  ip -n "$name" route add 239.0.0.0/8 dev eth0
}
