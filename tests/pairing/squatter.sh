# Another local user makes a mailslot object of the pairing chain before the pairing service,
# with the real detector and a camera started once the other user is done (mode as $8):
#   root  the slots' root folder, mode 1777; once the pairing service's event slot is there, the
#         other user tries to move it aside and to put in its place a folder of its own holding a
#         copy of the slot's owner record, and takes every message that reaches that folder
#   slot  a slot of its own under the event slot's name, in a root folder of root's
# The pairing service's slot and the root folder are root's own all the same, the camera is
# offered, and no message reaches the other user.
source "$(dirname "$0")/common.sh"
mode="$8"
use_real_detector
camera_netns cam1 10.77.0.1 10.77.0.2
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
root=/dev/shm/oxw-mailslot
# The event slot's folder: its name in lower case, each backslash written %5C.
folder="$root/global%5Coxw_upnp_pairing%5Coxw_upnp_event"

case "$mode" in
  root)
    "${nobody[@]}" bash -c 'mkdir "$0" && chmod 1777 "$0"' "$root" || fail "nobody made no root"
    ;;
  slot)
    mkdir -m 1777 "$root"
    "${nobody[@]}" "$mailslot" create "$event_slot" >"$work/taken" &
    wait_nonempty "$work/taken"
    expect_equal "$(stat -c %U "$folder")" nobody
    ;;
  *) fail "no mode $mode" ;;
esac

fake_service
fake_bridge
install_and_start
for _ in $(seq 500); do
  [[ "$(stat -c %U "$folder" 2>/dev/null)" == root ]] && break
  sleep 0.01
done
if [[ "$mode" == root ]]; then
  # The record names the pairing service, as the real one does: its pid, its start time and the
  # slot's limit, 16 MiB.
  pid="$(query PID)"
  record="$pid $(cut -d' ' -f22 "/proc/$pid/stat") 16777216"
  "${nobody[@]}" bash -c 'mv "$0" "$0.aside" && mkdir "$0" && echo "$1" >"$0/.owner"' \
    "$folder" "$record" 2>/dev/null || true
  "${nobody[@]}" mkdir /dev/shm/taken
  "${nobody[@]}" bash -c 'while :; do mv "$0"/m-* "$1" 2>/dev/null; sleep 0.01; done' \
    "$folder" /dev/shm/taken &
fi

start_camera
wait_lines "$work/bridge.txt" 'PAIRING_REQUEST' 1
grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" | grep -qF '10.77.0.2' \
  || fail "request: $(cat "$work/bridge.txt")"
expect_equal "$(stat -c '%U %a' "$root")" "root 1777"
expect_equal "$(stat -c '%U %a' "$folder")" "root 700"
if [[ "$mode" == root ]]; then
  expect_equal "$(cat /dev/shm/taken/* 2>/dev/null)" ""
else
  expect_equal "$(cat "$work/taken")" created
fi
