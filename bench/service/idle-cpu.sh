# Runs the idle benchmark against the installed OxwService under oxw-sc: first headless with
# nothing started, then with 32 created scenes that the end of headless mode starts, once while
# the scenes fill their frame rings and once they hold their picture in every slot. Run in
# namespaces of its own (tests/run-isolated) with the installed program folder, oxw-sc, oxw-cli,
# the camera scenario folder and the benchmark, followed by the benchmark's arguments.
source "$(dirname "$0")/../../tests/service/common.sh"
bench="$5"
shift 5

# Idle means no camera either: a connected one would stream its live view into the service.
echo '{"cameras": []}' >"$CAMVEX_SIM"

# The newest frame number in a scene's frame ring, -1 before the first.
newest_frame() {
  od -An -t d4 -N4 "/dev/shm/OxwSharedMemoryRegion001$1" 2>/dev/null | tr -d ' ' || true
}

# Waits until each scene named has written ten frames: from then on every slot of its ring holds
# its picture, and a picture that stays the same is announced again without a copy.
wait_rings_filled() {
  local id frame
  for id in "$@"; do
    for _ in $(seq 300); do
      frame="$(newest_frame "$id")"
      [[ -n "$frame" && "$frame" -ge 9 ]] && continue 2
      sleep 0.1
    done
    fail "scene $id did not fill its frame ring"
  done
}

# The placeholder images a started scene shows, as the installation leaves them.
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
install_and_start
export OXW_IDLE_PID="$(query PID)"
# The default scene runs headless, once a second.
wait_rings_filled 0
OXW_IDLE_CASE=nothing_started "$bench" "$@" || fail "the idle benchmark failed"

for id in $(seq 0 31); do
  send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
done
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
sleep 1
OXW_IDLE_CASE=32_scenes_filling_rings "$bench" "$@" || fail "the idle benchmark failed"
wait_rings_filled $(seq 0 31)
OXW_IDLE_CASE=32_started_scenes "$bench" "$@" || fail "the idle benchmark failed"
