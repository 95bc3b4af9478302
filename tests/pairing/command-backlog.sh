# Another local user writes 40 messages of one byte into the real detector's command slot, which
# is made for everyone, ahead of the pairing service's "Connect,": the detector takes the command
# within 2 s of its write, every message ahead of it too, and still runs.
source "$(dirname "$0")/common.sh"
forger="$(dirname "$stub")/slot-forger"
use_real_detector

fake_service
fake_bridge
install_and_start
pid="$(detector_pid)"
wait_command_slot "the detector made no command slot"

as_nobody "$forger" "$command_slot" 1 messages:40 || fail "nobody could not write 40 messages"
"$mailslot" write "$command_slot" "Connect,00:1A:2B:3C:4D:5E" 2>"$work/write.txt" \
  || fail "root's command was refused: $(cat "$work/write.txt")"
deadline="$(deadline_in 2)"
waiting() {
  find "$command_folder" -mindepth 1 -maxdepth 1 -name 'm-*' -user "$1"
}
until [[ -z "$(waiting root)" ]] || (( $(date +%s%N) > deadline )); do
  sleep 0.01
done
[[ -z "$(waiting root)" ]] || fail "root's command still waits $(scaled 2) s after its write"
[[ -z "$(waiting nobody)" ]] || fail "$(waiting nobody | wc -l) of nobody's messages still wait"
[[ -d "/proc/$pid" ]] || fail "the detector ended"
stop_ends_detector "$pid"
