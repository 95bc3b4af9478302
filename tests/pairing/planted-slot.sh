# Another local user plants in the detector's command slot, which is made for everyone, what
# would cost root's messages: the temporary names the next writers would take, were they made of
# a writer's pid, its count and an unseeded rand() (next-writers), or 12,000 folders named as
# messages (folders), mode $8. The slot's reader (oxw-mailslot in the detector's place) takes
# every one of root's messages, the last within 5 s of its write.
source "$(dirname "$0")/common.sh"
forger="$(dirname "$stub")/slot-forger"
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
case "$8" in
  next-writers) entry=next-writers:5000 ;;
  folders) entry=folders:12000 ;;
  *) fail "no mode $8" ;;
esac
messages=3

"$mailslot" read "$command_slot" --everyone --count "$messages" --timeout 60000 \
  >"$work/read.txt" 2>"$work/reader.txt" &
reader=$!
command_folder=/dev/shm/oxw-mailslot/global%5Coxw_upnp_pairing%5Coxw_upnp_command
for _ in $(seq 500); do
  [[ -f "$command_folder/.owner" ]] && break
  sleep 0.01
done
[[ -f "$command_folder/.owner" ]] || fail "the command slot was not made"
as_nobody "$forger" "$command_slot" 1 "$entry" || fail "nobody could not plant $entry"

for i in $(seq "$messages"); do
  "$mailslot" write "$command_slot" "Connect,00:1A:2B:3C:4D:0$i" 2>"$work/write.txt" \
    || fail "root's message $i was refused: $(cat "$work/write.txt")"
done
written="$(date +%s%N)"
bound="$(scaled 5)"
bound_ns="$(awk -v s="$bound" 'BEGIN { printf "%d", s * 1e9 }')"
read_all() {
  (( $(wc -l <"$work/read.txt") >= messages ))
}
until read_all || (( $(date +%s%N) - written > bound_ns )); do
  sleep 0.01
done
read_all || fail "$(wc -l <"$work/read.txt") of root's $messages messages read within $bound s"
wait "$reader" || fail "the reader failed: $(cat "$work/reader.txt")"
expected="$(for i in $(seq "$messages"); do echo "Connect,00:1A:2B:3C:4D:0$i"; done)"
expect_equal "$(awk '$1 == 0 {print $3}' "$work/read.txt")" "$expected"
