# Another local user fills /dev/shm, before the service starts and again while it runs. The
# service runs on: a scene whose section finds no room fails it as a failed section creation is
# reported, SCENE_CREATE is answered, the scenes that have their sections go on being served, and
# once there is room again a new scene reads.
source "$(dirname "$0")/common.sh"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Room for one scene's ring (20 bytes of header and ten 1280x720 frames of four bytes) but not two.
mount -o remount,size=48m /dev/shm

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

fill_shm before
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
wait_logged "SharedMemChannel: unable to create mapping: 28"
expect_running
expect_reply 'command_type: SCENE_CREATE scenes { id: 5 }' 'response_code:'
expect_running

# Room again: a new scene reads.
rm /dev/shm/filler-before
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
