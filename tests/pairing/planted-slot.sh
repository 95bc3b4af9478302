# Another local user plants in the detector's command slot, which is made for everyone, what
# would cost root's messages while the slot's reader (oxw-mailslot in the detector's place) is
# held, mode $8: the temporary names the next writers would take, were they made of a writer's
# pid, its count and an unseeded rand() (next-writers), 12,000 folders named as messages
# (folders), 8,000 messages (messages), or 1,000 messages and 50,000 names of writers'
# temporaries (temporaries). Root then writes its messages; once the reader goes on it takes
# every message, root's last within 5 s.
source "$(dirname "$0")/common.sh"
forger="$(dirname "$stub")/slot-forger"
# The entries planted, and how many of them are messages.
case "$8" in
  next-writers) entries=(next-writers:5000) planted=0 ;;
  folders) entries=(folders:12000) planted=0 ;;
  messages) entries=(messages:8000) planted=8000 ;;
  temporaries) entries=(messages:1000 temporaries:50000) planted=1000 ;;
  *) fail "no mode $8" ;;
esac
messages=3
total=$((planted + messages))

"$mailslot" read "$command_slot" --everyone --count "$total" --timeout 60000 \
  >"$work/read.txt" 2>"$work/reader.txt" &
reader=$!
wait_command_slot "the command slot was not made"
kill -STOP "$reader"
as_nobody "$forger" "$command_slot" 1 "${entries[@]}" || fail "nobody could not plant ${entries[*]}"

for i in $(seq "$messages"); do
  "$mailslot" write "$command_slot" "Connect,00:1A:2B:3C:4D:0$i" 2>"$work/write.txt" \
    || fail "root's message $i was refused: $(cat "$work/write.txt")"
done
kill -CONT "$reader"
deadline="$(deadline_in 5)"
read_all() {
  (( $(wc -l <"$work/read.txt") >= total ))
}
until read_all || (( $(date +%s%N) > deadline )); do
  sleep 0.01
done
read_all || fail "$(wc -l <"$work/read.txt") of $total messages read within $(scaled 5) s"
wait "$reader" || fail "the reader failed: $(cat "$work/reader.txt")"
expected="$(for i in $(seq "$messages"); do echo "Connect,00:1A:2B:3C:4D:0$i"; done)"
expect_equal "$(awk '$1 == 0 {print $3}' "$work/read.txt")" "$expected"
# The planted messages are nobody's, and all come before root's.
expect_equal "$(awk '$1 != 0' "$work/read.txt" | wc -l)" "$planted"
expect_equal "$(head -n "$planted" "$work/read.txt" | awk '$1 != 65534 || $3 != "x"')" ""
