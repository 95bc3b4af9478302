# A hostile peer on the camera network beside a real simcam camera, found by the real detector
# ($8 names the peer, see hostile-peer.py): 100 hosts at 100 addresses whose description servers
# trickle one byte every 4 s (slow); NOTIFY ssdp:alive of 200,000 new UDNs with the camera's own
# type, 4000 a second (flood); one address on 120 ports, its devices' descriptions answered at once
# and then new UDNs announced across the ports whose descriptions trickle (ports); the camera's own
# UDN announced from another address on 20 ports, its description trickling (shadow). The camera,
# started after the peer has had its go, is still offered within 30 s of its start and in every
# search interval after it, the detector stays within 64 MB and ends soon after the pairing
# service.
source "$(dirname "$0")/common.sh"
mode="$8"
use_real_detector
# The bound in kB, scaled for a sanitizer build (tests/lib.sh).
limit_kb=$(($(scaled_memory 64) * 1024))
# One search interval (20 s) with room for a busy machine; a pass left out would make it 40 s.
offer_gap=30
# The peer has the detector to itself this long before the camera starts.
camera_late=10

camera_netns cam1 10.77.0.1 10.77.0.2
camera_netns evil 10.77.0.1 10.77.0.3
hosts=10.77.0.3
if [[ "$mode" == slow ]]; then
  for host in $(seq 10 108); do
    ip -n evil addr add "10.77.0.$host/24" dev eth0
    hosts+=",10.77.0.$host"
  done
fi
ip netns exec evil python3 "$(dirname "$0")/hostile-peer.py" "$mode" "$hosts" "$work/peer.txt" \
  >>"$work/peer.out" 2>&1 &
for _ in $(seq 500); do
  [[ -s "$work/peer.txt" ]] && break
  sleep 0.01
done
[[ -s "$work/peer.txt" ]] || fail "the hostile peer did not start: $(cat "$work/peer.out")"

fake_service
fake_bridge
install_and_start
pid="$(detector_pid)"
sleep "$camera_late"
start_camera

# The camera is offered to the user interface within 30 s of its start.
first=30
started=$SECONDS
for _ in $(seq $((first * 10))); do
  grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" 2>/dev/null | grep -qF '10.77.0.2' && break
  sleep 0.1
done
grep -F 'event: PAIRING_REQUEST' "$work/bridge.txt" 2>/dev/null | grep -qF '10.77.0.2' \
  || fail "no PAIRING_REQUEST for the camera within $first s"
echo "first offer after $((SECONDS - started)) s"

# For 60 s: every offer of the real camera (a text the pairing service takes from the detector)
# follows the last within the gap, and the resident memory stays under the limit.
offers() {
  pairing_log | grep -cF 'mail slot message: Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2' || true
}
seen=0
last=$SECONDS
end=$((SECONDS + 60))
peak=0
longest=0
while ((SECONDS < end)); do
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)"
  [[ -n "$rss" ]] || fail "the detector ended during the run"
  ((rss > peak)) && peak=$rss
  ((rss <= limit_kb)) || fail "the detector holds $rss kB"
  now="$(offers)"
  ((SECONDS - last > longest)) && longest=$((SECONDS - last))
  if ((now > seen)); then
    seen=$now
    last=$SECONDS
  fi
  ((SECONDS - last <= offer_gap)) || fail "the camera was not offered for $offer_gap s (offers: $seen)"
  sleep 0.5
done
((seen >= 3)) || fail "the camera was offered $seen times"
echo "offers $seen, longest gap $longest s, peak resident memory $peak kB (bound $limit_kb kB)"

case "$mode" in
  slow)
    grep -qx 'serving status' "$work/peer.txt" || fail "no slow status line was asked for"
    grep -qx 'serving body' "$work/peer.txt" || fail "no slow body was asked for"
    ;;
  ports)
    grep -qx 'serving whole' "$work/peer.txt" || fail "no whole description was asked for"
    grep -qx 'serving body' "$work/peer.txt" || fail "no trickling description was asked for"
    ;;
  shadow)
    grep -qx 'serving body' "$work/peer.txt" || fail "the shadowing location was not asked for"
    ;;
  flood)
    for _ in $(seq 1000); do
      grep -q '^sent ' "$work/peer.txt" && break
      sleep 0.01
    done
    sent="$(sed -n 's/^sent \([0-9]*\) in \([0-9]*\).*/\1 \2/p' "$work/peer.txt")"
    read -r count took <<<"$sent"
    ((count == 200000 && took <= 90)) || fail "the flood sent [$sent]"
    ;;
esac

stop_ends_detector "$pid"
