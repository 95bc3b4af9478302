# The detector's texts: offered cameras reach the bridge once and go after two passes without
# them; connections reach the service and the history; texts that do not parse change nothing;
# a burst is worked off one text at a time.
source "$(dirname "$0")/common.sh"

fake_service
fake_bridge
install_and_start
wait_logged "OxwWiFiPairing::Initialize"

added='Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2'
detector_says "$added"
wait_lines "$work/bridge.txt" 'PAIRING_REQUEST' 1
grep -F 'command_type: CAMERA_EVENT' "$work/bridge.txt" | grep -F 'event: PAIRING_REQUEST' \
  | grep -F 'model_name: "Norva R1"' | grep -F 'mac_address: "00:1A:2B:3C:4D:5E"' \
  | grep -F 'ip_address: "10.77.0.2"' >/dev/null || fail "request: $(cat "$work/bridge.txt")"
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'model_name: "Norva R1"'
detector_says "$added"
detector_says 'Complete'
wait_logged "mail slot message: Complete"
expect_equal "$(count_lines "$work/bridge.txt" PAIRING_REQUEST)" 1
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'model_name: "Norva R1"'
detector_says 'Complete'
for _ in $(seq 500); do
  [[ "$(pairing_send 'command_type: CAMERA_GET_UNPAIRED_LIST')" != *Norva* ]] && break
  sleep 0.01
done
[[ "$(pairing_send 'command_type: CAMERA_GET_UNPAIRED_LIST')" != *Norva* ]] \
  || fail "the camera stayed offered after two passes"

detector_says 'Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2'
wait_lines "$work/service.txt" 'PAIRING_COMPLETE' 1
grep -F 'event: PAIRING_COMPLETE' "$work/service.txt" | grep -F 'ip_address: "10.77.0.2"' \
  >/dev/null || fail "complete: $(cat "$work/service.txt")"
wait_history "$(expected_history 'Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2')"
expect_pairing_reply 'command_type: CAMERA_GET_PAIRED_LIST' 'mac_address: "00:1A:2B:3C:4D:5E"'
before="$(stat -c %Y.%i "$history")"
detector_says 'Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2'
wait_lines "$work/service.txt" 'PAIRING_RECONNECT' 1
expect_equal "$(stat -c %Y.%i "$history")" "$before"
detector_says 'Disconnected,Other,11:22:33:44:55:66,10.77.0.9'
wait_lines "$work/service.txt" 'PAIRING_DISCONNECT' 1
grep -F 'event: PAIRING_DISCONNECT' "$work/service.txt" | grep -F 'model_name: "Other"' \
  >/dev/null || fail "disconnect: $(cat "$work/service.txt")"

# Texts that do not parse, a four-field text, an unknown word.
detector_says 'Added,a,b,'
detector_says 'Added,a,b,c,d'
detector_says 'Complete '
wait_logged "unknown UPNP message: Complete "
pairing_logged "(error) OxwWiFiPairing::Thread: error parsing added message: Added,a,b," \
  || fail "the bad text was not refused"
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'ip_address: "c,d"'
expect_equal "$(count_lines "$work/bridge.txt" PAIRING_REQUEST)" 2

# Control characters in a text are logged replaced.
detector_says "$(printf 'Hello\033[2Jworld')"
wait_logged "unknown UPNP message: Hello?[2Jworld"

# Ten texts at once: the bridge hears them one by one, in order.
for i in $(seq 0 9); do
  detector_says "Added,Burst,00:00:00:00:00:0$i,10.77.1.$i"
done
wait_lines "$work/bridge.txt" 'Burst' 1
(("$(count_lines "$work/bridge.txt" Burst)" < 10)) || fail "the burst was handled at once"
wait_lines "$work/bridge.txt" 'Burst' 10
expect_equal "$(grep -F Burst "$work/bridge.txt" | sed -n 's/.*10\.77\.1\.\([0-9]\).*/\1/p' | tr -d '\n')" \
  0123456789
