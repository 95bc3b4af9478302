# Another local user beside the real detector and a paired camera. The detector's command slot
# and its named event exist at once, and the slot is open to everyone as the pairing service's
# event slot is not; on the detector's device server, another user can neither announce a camera
# (whatever pid its message names) nor disconnect the device manager, which keeps connecting the
# paired camera. First the other user puts an entry that is no message ($8) into the command
# slot: a sparse file of 64 GiB (sparse), or a folder (folder) named as a message. The detector
# stays, offers the camera, takes the pairing's command behind the entry, and ends soon after the
# pairing service.
source "$(dirname "$0")/common.sh"
forger="$(dirname "$stub")/slot-forger"
wl_client="$5/wl-client"
use_real_detector
camera_netns cam1 10.77.0.1 10.77.0.2
start_camera

fake_service
fake_bridge
install_and_start
pid="$(detector_pid)"
# The command slot and the reader's event are there from the start.
"$named" query event OXW_TAVPAIRING_OPERATION_Event >/dev/null \
  || fail "no OXW_TAVPAIRING_OPERATION_Event beside the detector"
case "$8" in
  sparse) entry=sparse:$((64 << 30)) ;;
  folder) entry=folder ;;
  *) fail "no mode $8" ;;
esac
for _ in $(seq 500); do
  as_nobody "$forger" "$command_slot" 1 "$entry" 2>"$work/planted.txt" && break
  sleep 0.01
done
[[ ! -s "$work/planted.txt" ]] || fail "nobody planted no entry: $(cat "$work/planted.txt")"

# The camera is offered, and the detector that found the entry still runs.
wait_offered 25
alive() {
  [[ "$(awk '/^State:/ {print $2}' "/proc/$pid/status" 2>/dev/null)" =~ ^[RSD]$ ]]
}
alive || fail "the detector ended after the entry was planted"
expect_pairing_reply 'command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }' \
  'response_code: SUCCESS'
for _ in $(seq 3000); do
  grep -qF 'PAIRING_COMPLETE' "$work/service.txt" 2>/dev/null && break
  sleep 0.01
done
grep -qF 'PAIRING_COMPLETE' "$work/service.txt" || fail "the camera was not paired"
# The command behind the entry was taken, and nothing of the other user's is left in the slot.
left="$(find "$command_folder" -mindepth 1 -user nobody)"
[[ -z "$left" ]] || fail "left in the command slot: $left"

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

# The detector ends within 20 s of the pairing service's stop.
alive || fail "the detector ended during the run"
stop_ends_detector "$pid"
