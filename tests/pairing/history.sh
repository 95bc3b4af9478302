# The history across restarts: after a start the paired list is empty and the history lists the
# file's cameras; clearing with none connected leaves an empty file; a damaged or oversized file
# is reported and moved aside, so that the next pairing writes over none of it; the temporaries
# of saves killed halfway go at the next start.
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

# A file that cannot be loaded, damaged or over 1 MiB: reported and moved aside with its bytes,
# the table empty; the next pairing writes a history of its own beside the copy.
gone=999999999
while IFS='|' read -r kind make; do
  rm -f "$history" "$history".unreadable-* "$product"/pairingLog*.txt
  eval "$make"
  cp "$history" "$work/unreadable"
  install_and_start
  wait_logged "(error) OxwWiFiPairing::LoadPairingHistory: corrupt file detected"
  wait_logged "(warning) OxwWiFiPairing::LoadPairingHistory: unreadable file moved aside to $history.unreadable-"
  reply="$(pairing_send 'command_type: CAMERA_GET_PAIRED_HISTORY')"
  [[ "$reply" != *cameras* ]] || fail "$kind: history of an unreadable file: $reply"
  detector_says 'Connected,Norva R3,00:1A:2B:3C:4D:60,10.77.0.4'
  wait_history "$(expected_history 'Norva R3,00:1A:2B:3C:4D:60,10.77.0.4')"
  psc stop >/dev/null
  aside=("$history".unreadable-*)
  ((${#aside[@]} == 1)) || fail "$kind: ${#aside[@]} copies aside"
  cmp -s "${aside[0]}" "$work/unreadable" || fail "$kind: the copy aside lost its bytes"
done <<'KINDS'
damaged|printf '\x32\x10\x3a\x05Nor' >"$history"
oversized|head -c 1048577 /dev/zero >"$history"
KINDS

# A save killed halfway leaves its temporary: it goes at the next start; the temporaries of the
# service's files in the same folder are the service's own.
for name in pairingHistory.txt userconfig.ini; do
  printf 'half' >"$product/$name.tmp.$gone.0"
done
install_and_start
[[ ! -e "$history.tmp.$gone.0" ]] || fail "the history's stale temporary is still there"
[[ -e "$product/userconfig.ini.tmp.$gone.0" ]] || fail "a temporary of the service went"
psc stop >/dev/null
