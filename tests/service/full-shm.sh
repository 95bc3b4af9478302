# Another local user fills /dev/shm, before the service starts and again while it runs. The
# service runs on: a scene whose section finds no room fails it as a failed section creation is
# reported, SCENE_CREATE is answered, the scenes that have their sections go on being served, and
# once there is room again the scenes made while it was full read without being asked, and a new
# scene reads.
source "$(dirname "$0")/common.sh"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Room for three scenes' rings (20 bytes of header and ten 1280x720 frames of four bytes each) but
# not four.
mount -o remount,size=112m /dev/shm

fill_shm() {
  "${nobody[@]}" dd if=/dev/zero of=/dev/shm/filler-$1 bs=1M 2>/dev/null || true
  expect_equal "$(df --output=avail /dev/shm | tail -1 | tr -d ' ')" 0
}

# Reads the scene's header until it shows frames.
expect_scene_reads() {
  for _ in $(seq 1000); do
    "$cli" shm-read "$1" >"$work/read.txt" 2>&1 && grep -q '^header frame=[0-9]' "$work/read.txt" \
      && return 0
    sleep 0.01
  done
  fail "scene $1 does not read: $(cat "$work/read.txt")"
}

expect_running() {
  expect_equal "$(query STATE)" RUNNING
}

# Fails unless the scene's header reads as the pattern (grep -E) says before the deadline (in ns
# of date +%s%N).
expect_header_by() {
  until "$cli" shm-read "$2" >"$work/read.txt" 2>&1 && grep -Eq "^header frame=$3 " "$work/read.txt"; do
    (( $(date +%s%N) <= $1 )) || fail "scene $2 does not read in time: $(cat "$work/read.txt")"
    sleep 0.01
  done
}

failures_logged() {
  service_messages | grep -cxF 'SharedMemChannel: unable to create mapping: 28' || true
}

fill_shm before
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
wait_logged "SharedMemChannel: unable to create mapping: 28"
expect_running
expect_reply 'command_type: SCENE_CREATE scenes { id: 1 }' 'response_code: SUCCESS'
expect_running
# Scene 0 runs, scene 1 does not; both are tried again while there is no room, each failure told
# once.
sleep "$(scaled 2.5)"
expect_equal "$(failures_logged)" 2

# Room again: within 5 s the scenes made while it was full read without a command, the running one
# with its frames; then a new scene reads.
rm /dev/shm/filler-before
deadline=$(( $(date +%s%N) + $(awk -v s="$(scaled 5)" 'BEGIN { printf "%d", s * 1e9 }') ))
expect_header_by "$deadline" 0 '[0-9]+'
expect_header_by "$deadline" 1 '-1'
expect_equal "$(failures_logged)" 2
expect_reply 'command_type: SCENE_CREATE scenes { id: 6 }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_START_STREAM scenes { id: 6 }' 'response_code: SUCCESS'
expect_scene_reads 6
first="$(sed -n 's/^header frame=\([0-9]*\) .*/\1/p' "$work/read.txt")"

# Full again while it runs: the next scene's create is answered and scene 6 is still served.
fill_shm running
expect_reply 'command_type: SCENE_CREATE scenes { id: 7 }' 'response_code:'
expect_running
for _ in $(seq 1000); do
  "$cli" shm-read 6 >"$work/read.txt" 2>&1
  (( $(sed -n 's/^header frame=\([0-9]*\) .*/\1/p' "$work/read.txt") > first )) && break
  sleep 0.01
done
(( $(sed -n 's/^header frame=\([0-9]*\) .*/\1/p' "$work/read.txt") > first )) \
  || fail "scene 6 is no longer served: $(cat "$work/read.txt")"
expect_running
