# Wi-Fi pairing end to end: the pairing service starts the real detector, which finds a simcam
# camera in a namespace of its own; the user interface is asked to pair it; a refused pairing
# saves nothing, an accepted one is connected and saved; the camera's bye-bye disconnects it and
# a restart connects it again unasked. simcam and simcam-ctl come as $6 and $7.
source "$(dirname "$0")/common.sh"
simcam_ctl="$7"
use_real_detector

camera_netns cam1 10.77.0.1 10.77.0.2
start_camera

fake_service
fake_bridge
install_and_start
wait_lines "$work/bridge.txt" 'PAIRING_REQUEST' 1
grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" | grep -qF '10.77.0.2' \
  || fail "request: $(cat "$work/bridge.txt")"

pair='command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }'
# A camera that refuses the pairing is not saved and stays offered.
"$simcam_ctl" "$work/simcam.ctl" pairing refuse >/dev/null || fail "simcam-ctl refuse was refused"
expect_pairing_reply "$pair" 'response_code: SUCCESS'
for _ in $(seq 3000); do
  grep -qF 'pairing refused' "$work/journal" && break
  sleep 0.01
done
grep -qF 'pairing refused' "$work/journal" || fail "the camera was never asked to pair"
for _ in $(seq 3000); do
  [[ "$(pairing_send 'command_type: CAMERA_GET_UNPAIRED_LIST')" == *'10.77.0.2'* ]] && break
  sleep 0.01
done
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'ip_address: "10.77.0.2"'
expect_equal "$(count_lines "$work/service.txt" PAIRING_COMPLETE)" 0

"$simcam_ctl" "$work/simcam.ctl" pairing accept >/dev/null || fail "simcam-ctl accept was refused"
expect_pairing_reply "$pair" 'response_code: SUCCESS'
for _ in $(seq 3000); do
  grep -qF 'PAIRING_COMPLETE' "$work/service.txt" 2>/dev/null && break
  sleep 0.01
done
grep -qF 'PAIRING_COMPLETE' "$work/service.txt" \
  || fail "no PAIRING_COMPLETE: $(tail -5 "$work/journal" 2>/dev/null)"
grep -qF 'pairing target' "$work/journal" || fail "no Init with a target id"
# The Init Command Request's friendly name is this computer's name, at most 39 characters.
name_hex="$(hostname | cut -c1-39 | tr -d '\n' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v \
  | tr -d ' \n')"
grep -qE "cmd in [0-9a-f]{8}01000000[0-9a-f]{32}${name_hex}0000" "$work/journal" \
  || fail "no Init named $(hostname): $(grep -m1 -E 'cmd in [0-9a-f]{8}01000000' "$work/journal")"
# GetDeviceInfo, then OpenSession, as operation requests of the camera's journal.
grep -qE 'cmd in [0-9a-f]{8}06000000[0-9a-f]{8}0110' "$work/journal" || fail "no GetDeviceInfo"
grep -qE 'cmd in [0-9a-f]{8}06000000[0-9a-f]{8}0210' "$work/journal" || fail "no OpenSession"

"$simcam_ctl" "$work/simcam.ctl" byebye >/dev/null || fail "simcam-ctl byebye was refused"
wait_lines "$work/service.txt" 'PAIRING_DISCONNECT' 1

# Started again, the paired camera is connected unasked.
restart_camera_reconnects "no PAIRING_RECONNECT after a restart"
expect_equal "$(count_lines "$work/service.txt" PAIRING_COMPLETE)" 1
psc stop >/dev/null
expect_equal "$(hex_of "$history")" \
  "$(expected_history 'Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2')"
