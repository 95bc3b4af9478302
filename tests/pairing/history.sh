# The history across restarts: after a start the paired list is empty and the history lists the
# file's cameras; clearing with none connected leaves an empty file; a damaged or oversized file
# is reported and kept as it is.
source "$(dirname "$0")/common.sh"

fake_service
install_and_start
detector_says 'Connected,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2'
detector_says 'Connected,Norva R2,00:1A:2B:3C:4D:5F,10.77.0.3'
wait_lines "$work/service.txt" 'PAIRING_COMPLETE' 2
psc stop >/dev/null
saved="$(hex_of "$history")"
expect_equal "$saved" "$(expected_history 'Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2' \
  'Norva R2,00:1A:2B:3C:4D:5F,10.77.0.3')"

install_and_start
reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_LIST')"
[[ "$reply" != *cameras* ]] || fail "paired list after a restart: $reply"
reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_HISTORY')"
[[ "$reply" == *'"Norva R1"'*'"Norva R2"'* ]] || fail "history after a restart: $reply"
expect_equal "$(hex_of "$history")" "$saved"

expect_pairing_reply 'command_type: CAMERA_CLEAR_PAIRED_HISTORY' 'response_code: SUCCESS'
expect_equal "$(stat -c %s "$history")" 0
reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_HISTORY')"
[[ "$reply" != *cameras* ]] || fail "history after a clear: $reply"
psc stop >/dev/null

# A damaged file: reported, the table empty, the file as it was.
printf '\x32\x10\x3a\x05Nor' >"$history"
damaged="$(hex_of "$history")"
install_and_start
wait_logged "(error) OxwWiFiPairing::LoadPairingHistory: corrupt file detected"
reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_HISTORY')"
[[ "$reply" != *cameras* ]] || fail "history of a damaged file: $reply"
expect_equal "$(hex_of "$history")" "$damaged"
psc stop >/dev/null

# Over 1 MiB: taken for damaged as well, kept.
head -c 1048577 /dev/zero >"$history"
rm -f "$product"/pairingLog*.txt
install_and_start
wait_logged "(error) OxwWiFiPairing::LoadPairingHistory: corrupt file detected"
expect_equal "$(stat -c %s "$history")" 1048577
psc stop >/dev/null
