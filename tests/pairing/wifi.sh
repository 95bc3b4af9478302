# Wi-Fi pairing end to end: the pairing service starts the real detector, which finds a simcam
# camera in a namespace of its own; the user interface is asked to pair it, pairs it, and the
# detector connects it and the service saves it; the camera's bye-bye disconnects it. simcam and
# simcam-ctl come as $6 and $7.
source "$(dirname "$0")/common.sh"
simcam="$6"
simcam_ctl="$7"
cp "$installed/OxwUPNPSV.exe" "$program_folder/OxwUPNPSV.exe"
export OXW_CONSOLE_USER=tester

camera_netns cam1 10.77.0.1 10.77.0.2
ip netns exec cam1 "$simcam" --camera '10.77.0.2,model=Norva R1,udn=00000000-0000-0000-0001-001A2B3C4D5E' \
  --journal "$work/journal" --control "$work/simcam.ctl" >"$work/simcam.out" 2>&1 &
for _ in $(seq 500); do
  [[ -S "$work/simcam.ctl" ]] && break
  sleep 0.01
done

fake_service
fake_bridge
install_and_start
wait_lines "$work/bridge.txt" 'PAIRING_REQUEST' 1
grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" | grep -qF '10.77.0.2' \
  || fail "request: $(cat "$work/bridge.txt")"

pair='command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }'
expect_pairing_reply "$pair" 'response_code: SUCCESS'
for _ in $(seq 3000); do
  grep -qF 'PAIRING_COMPLETE' "$work/service.txt" 2>/dev/null && break
  sleep 0.01
done
grep -qF 'PAIRING_COMPLETE' "$work/service.txt" \
  || fail "no PAIRING_COMPLETE: $(tail -5 "$work/journal" 2>/dev/null)"
grep -qF 'pairing target' "$work/journal" || fail "no Init with a target id"
# GetDeviceInfo, then OpenSession, as operation requests of the camera's journal.
grep -qE 'cmd in [0-9a-f]{8}06000000[0-9a-f]{8}0110' "$work/journal" || fail "no GetDeviceInfo"
grep -qE 'cmd in [0-9a-f]{8}06000000[0-9a-f]{8}0210' "$work/journal" || fail "no OpenSession"

"$simcam_ctl" "$work/simcam.ctl" byebye >/dev/null || fail "simcam-ctl byebye was refused"
wait_lines "$work/service.txt" 'PAIRING_DISCONNECT' 1
psc stop >/dev/null
expect_equal "$(hex_of "$history")" \
  "$(expected_history 'Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2')"
