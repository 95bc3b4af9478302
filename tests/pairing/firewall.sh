# The firewall rules: both added for the profiles in force (the public one only when alone);
# a UDP rule alone gets its TCP rule; rules in place are left; a refused change is logged and
# the service runs on.
source "$(dirname "$0")/common.sh"

detector="$program_folder/OxwUPNPSV.exe"
name='Oxa Webcam Utility Pro (WiFi Camera Support)'
rules() {
  "$firewall" list | grep -F "$name" | cut -f1-4
}

fake_service
"$firewall" profiles 5
install_and_start
wait_logged "AddWindowsFirewallRules: firewall rule added (TCP)"
expect_equal "$(rules)" "$(printf '%s\t17\t%s\t1\n%s\t6\t%s\t1' "$name" "$detector" "$name" "$detector")"
psc stop >/dev/null

install_and_start
wait_logged "(info) AddWindowsFirewallRules: rules already in place"
expect_equal "$(rules | wc -l)" 2
psc stop >/dev/null

# Only the public profile: the rules apply to it. A UDP rule alone does not stand for TCP.
rm "$OXW_ROOT/Windows/Firewall.json"
"$firewall" profiles 4
"$firewall" add "$name" 17 "$detector"
"$firewall" add "Oxa Webcam Utility Pro (WiFi Camera Supp" 6 "$detector"
rm -f "$product"/pairingLog*.txt
install_and_start
wait_logged "(info) AddWindowsFirewallRules: firewall rule added (TCP)"
! pairing_logged "firewall rule added (UDP)" || fail "a second UDP rule"
expect_equal "$("$firewall" list | grep -cP '\t6\t')" 2
expect_equal "$(rules | grep -cP '\t17\t')" 1
expect_equal "$(rules | grep -P '\t6\t' | cut -f4)" 4
psc stop >/dev/null

# Changes refused: the UDP failure ends the step, no TCP rule is tried, the service runs on.
rm "$OXW_ROOT/Windows/Firewall.json"
"$firewall" deny on
rm -f "$product"/pairingLog*.txt
install_and_start
wait_logged "(error) AddWindowsFirewallRules: firewall rule add failed (UDP)"
! pairing_logged "(TCP)" || fail "TCP tried after the UDP failure"
expect_equal "$(rules | wc -l)" 0
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'response_code: SUCCESS'
expect_equal "$(query STATE)" RUNNING
psc stop >/dev/null
