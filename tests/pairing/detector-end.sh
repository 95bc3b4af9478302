# The detector that root ends with the wireless library's forced end leaves no zombie behind: the
# pairing service, which does not watch it, still reaps it, and runs on.
source "$(dirname "$0")/common.sh"
wl_client="$5/wl-client"
use_real_detector

fake_service
fake_bridge
install_and_start
pid="$(detector_pid)"
# The library's slot is there once the detector has started its device manager.
for _ in $(seq "$(scaled 500)"); do
  "$wl_client" --timeout 1000 forced-end 2>/dev/null && break
  sleep 0.01
done
for _ in $(seq "$(scaled 1000)"); do
  [[ -e "/proc/$pid" ]] || break
  sleep 0.01
done
state="$(awk '/^State:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)"
[[ -z "$state" ]] || fail "the detector $pid is still there in state $state"
expect_equal "$(query STATE)" RUNNING
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'response_code: SUCCESS'
