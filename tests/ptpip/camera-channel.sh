# An SDK client on a paired camera's channel, through the real detector: a packet size with no
# room for data, GetDeviceInfo without a data phase, GetDeviceInfo into a reply without room, and
# a download cancelled while the camera is slow each fail at most their own transaction; the
# camera stays paired and the next transaction works. Arguments as for the pairing scenarios,
# then simcam, simcam-ctl and wl-client.
source "$(dirname "$0")/../pairing/common.sh"
simcam="$6"
simcam_ctl="$7"
wl_client="$8"
cp "$installed/OxwUPNPSV.exe" "$program_folder/OxwUPNPSV.exe"
export OXW_CONSOLE_USER=tester

camera_netns cam1 10.77.0.1 10.77.0.2
ip netns exec cam1 "$simcam" \
  --camera '10.77.0.2,model=Norva R1,udn=00000000-0000-0000-0001-001A2B3C4D5E' \
  --journal "$work/journal" --control "$work/simcam.ctl" >>"$work/simcam.out" 2>&1 &
for _ in $(seq 500); do
  [[ -S "$work/simcam.ctl" ]] && break
  sleep 0.01
done

fake_service
fake_bridge
install_and_start
wait_lines "$work/bridge.txt" 'PAIRING_REQUEST' 1
"$simcam_ctl" "$work/simcam.ctl" pairing accept >/dev/null || fail "simcam-ctl accept was refused"
expect_pairing_reply 'command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }' \
  'response_code: SUCCESS'
wait_lines "$work/service.txt" 'PAIRING_COMPLETE' 1

channel=""
for _ in $(seq 100); do
  channel="$("$wl_client" --timeout 300 list | sed -n 's/^kind=0x03000040 .* channel=//p' | head -1)"
  [[ -n "$channel" ]] && break
  sleep 0.1
done
[[ -n "$channel" ]] || fail "the device server lists no camera"

# The camera answers on the same session: GetStorageIDs with its eight bytes.
next_works() {
  local out
  out="$("$wl_client" --phase 3 ptp "$channel" 0x1004)" || fail "no reply after $1: [$out]"
  [[ "$out" == *"kind=0x02000050 size=54 error=0x00000000 actual=38 response=0x2001 "*" data=8"* ]] \
    || fail "GetStorageIDs after $1: [$out]"
}

out="$("$wl_client" packet-size "$channel" 5)" || fail "no packet-size reply: [$out]"
[[ "$out" == *"kind=0x0200ff20 size=16 error=0x00000000 actual=16384"* ]] \
  || fail "packet size 5: [$out]"
next_works "packet size 5"

out="$("$wl_client" --phase 5 ptp "$channel" 0x1001)" || fail "no reply: [$out]"
[[ "$out" == *"kind=0x02000050 size=46 error=0x00000000 actual=30 response=0x2001 "* ]] \
  || fail "GetDeviceInfo without a data phase: [$out]"
next_works "GetDeviceInfo without a data phase"

out="$("$wl_client" --phase 3 --out-size 30 ptp "$channel" 0x1001)" || fail "no reply: [$out]"
[[ "$out" == *"kind=0x02000050 size=16 error=0x00200063 actual=0"* ]] \
  || fail "GetDeviceInfo without room: [$out]"
next_works "GetDeviceInfo without room"

"$simcam_ctl" "$work/simcam.ctl" slow-data 0x1009 300 >/dev/null || fail "slow-data was refused"
out="$("$wl_client" get-cancel "$channel" 1 4096)" || fail "no download end: [$out]"
[[ "$out" == *"kind=0x02000090 size=12 error=0x00200005"* ]] || fail "cancelled download: [$out]"
next_works "a cancelled download"

expect_equal "$(count_lines "$work/service.txt" PAIRING_DISCONNECT)" 0
