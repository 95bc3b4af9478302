# Another local user beside the real detector and a paired camera. The detector's command slot
# and its named event exist at once, and the slot is open to everyone as the pairing service's
# event slot is not; on the detector's device server, another user can neither announce a camera
# (whatever pid its message names) nor disconnect the device manager, which keeps connecting the
# paired camera.
source "$(dirname "$0")/common.sh"
forger="$(dirname "$stub")/slot-forger"
wl_client="$5/wl-client"
use_real_detector
camera_netns cam1 10.77.0.1 10.77.0.2
start_camera
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

fake_service
fake_bridge
install_and_start
pid="$(detector_pid)"
# The command slot and the reader's event are there from the start: a pairing is taken at once.
"$named" query event OXW_TAVPAIRING_OPERATION_Event >/dev/null \
  || fail "no OXW_TAVPAIRING_OPERATION_Event beside the detector"
expect_pairing_reply 'command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }' \
  'response_code: SUCCESS'
for _ in $(seq 3000); do
  grep -qF 'PAIRING_COMPLETE' "$work/service.txt" 2>/dev/null && break
  sleep 0.01
done
grep -qF 'PAIRING_COMPLETE' "$work/service.txt" || fail "the camera was not paired"

as_nobody "$mailslot" write "$event_slot" 'Connected,Evil,66:66:66:66:66:66,10.66.0.1' \
  2>"$work/nobody.txt" && fail "another user wrote to the event slot"
grep -F 'write failed with 5' "$work/nobody.txt" >/dev/null || fail "$(cat "$work/nobody.txt")"
as_nobody "$mailslot" write "$command_slot" 'Connect,66:66:66:66:66:66' \
  || fail "the detector's command slot refused another user"

# Little-endian fields of a device-server message, its size and kind first.
le32() {
  printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}
server='Global\NORVA-OXALIB-MAINSERVER'
# NOTIFY_ALIVE_WL of a "FAKE CAM" and MAIN_DISCONNECT_WL of every handle the server may have
# given, each named as if the detector itself wrote it.
fake="$(le32 1126)$(le32 0x3000040)$(le32 0x00A10000)$(le32 0xF00)"
fake+="$(printf 'FAKE CAM' | od -An -tx1 -v | tr -d ' \n')$(printf '%02x' $(seq 1 1098 | sed 's/.*/0/'))"
fake+="$(le32 0)"
disconnects=()
for i in $(seq 0 63); do
  disconnects+=("$(le32 12)$(le32 0x3000030)$(le32 $((0x00A10000 + 16 * i)))")
done
as_nobody "$forger" "$server" "$pid" "$fake" "${disconnects[@]}" || fail "the forger was refused"
listed="$("$wl_client" --timeout 1000 list)"
[[ "$listed" != *"FAKE CAM"* && "$(wc -l <<<"$listed")" -eq 2 ]] \
  || fail "cameras listed after the forgery: [$listed]"
! grep -F Evil "$work/service.txt" >/dev/null || fail "a forged connection reached the service"

# The device manager still takes its cameras: the paired camera, started again, is connected.
"$7" "$work/simcam.ctl" byebye >/dev/null || fail "simcam-ctl byebye was refused"
wait_lines "$work/service.txt" 'PAIRING_DISCONNECT' 1
restart_camera_reconnects "the paired camera was not connected again after the forgery"
