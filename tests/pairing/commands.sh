# The pairing commands: pairing writes exactly the connect text to the detector's slot; a
# command without IP address, an unknown command or garbage is refused; without a detector
# pairing fails; SERVICE_SHUTDOWN ends the service with exit code 2.
source "$(dirname "$0")/common.sh"

fake_service
# The detector offers one camera as soon as the service's event slot exists.
printf 'Added,Scripted,AA:BB:CC:DD:EE:FF,10.77.0.5\n' >"$OXW_DETECTOR_STUB/script"
install_and_start
wait_nonempty "$OXW_DETECTOR_STUB/mutex"
wait_lines "$OXW_DETECTOR_STUB/written" Scripted 1
for _ in $(seq 500); do
  [[ "$(pairing_send 'command_type: CAMERA_GET_UNPAIRED_LIST')" == *Scripted* ]] && break
  sleep 0.01
done
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'mac_address: "AA:BB:CC:DD:EE:FF"'

pair='command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" ip_address: "10.77.0.2" }'
expect_pairing_reply 'command_type: CAMERA_PAIR cameras { model_name: "Norva R1" mac_address: "00:1A:2B:3C:4D:5E" } cameras { model_name: "b" mac_address: "c" ip_address: "d" }' \
  'response_code: ERROR_INVALID_COMMAND'
wait_logged "(error) ValidateCamera: invalid wireless camera command"
for _ in $(seq 500); do
  [[ "$(pairing_send "$pair")" == *'response_code: SUCCESS'* ]] && break
  sleep 0.01
done
wait_lines "$OXW_DETECTOR_STUB/commands" 'Connect,' 1
expect_equal "$(sed -n 1p "$OXW_DETECTOR_STUB/commands" | cut -d' ' -f3-)" \
  'Connect,00:1A:2B:3C:4D:5E'
expect_equal "$(sed -n 1p "$OXW_DETECTOR_STUB/commands" | cut -d' ' -f2)" "$(query PID)"
wait_logged "(info) PairCamera: camera paired"

expect_pairing_reply 'command_type: GLOBAL_SETTINGS_SET' 'response_code: ERROR_INVALID_COMMAND'
expect_pairing_reply 'command_type: CAMERA_GET_ACTIVE_LIST' 'response_code: ERROR_INVALID_COMMAND'
exec 3<>/dev/tcp/127.0.0.1/1003
printf '\x03\x00\x00\x00\xff\xff\xff' >&3
expect_equal "$(timeout 15 cat <&3 | od -An -tx1 | tr -d ' \n')" 020000000803
exec 3<&-

# SERVICE_SHUTDOWN: SUCCESS first, then the service ends by itself.
expect_pairing_reply 'command_type: SERVICE_SHUTDOWN' 'response_code: SUCCESS'
wait_stopped
expect_equal "$(query WIN32_EXIT_CODE)" 2
wait_nonempty "$OXW_DETECTOR_STUB/ended"

# Without a detector there is no command slot: pairing fails.
rm "$program_folder/OxwUPNPSV.exe"
install_and_start
wait_logged "(error) OxwWiFiPairing::Initialize: unable to create process"
expect_pairing_reply "$pair" 'response_code: ERROR'
[[ "$(pairing_send "$pair")" != *SUCCESS* ]] || fail "paired without a detector"
wait_logged "(info) PairCamera: unable to pair camera"
psc stop >/dev/null
