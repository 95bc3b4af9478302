# Helpers shared by the black-box scenarios of several areas; sourced by an area's common.sh,
# which defines fail.

# Waits until something listens on the port, without connecting to it.
wait_listening() {
  for _ in $(seq 500); do
    [[ -n "$(ss -Htln "sport = :$1")" ]] && return 0
    sleep 0.01
  done
  fail "nothing listens on port $1"
}

# Fails unless the text got ($1) is the text expected ($2).
expect_equal() {
  [[ "$1" == "$2" ]] || fail "expected [$2], got [$1]"
}

# Waits until the file has something in it, such as the first frame a listener received.
wait_nonempty() {
  for _ in $(seq 1000); do
    [[ -s "$1" ]] && return 0
    sleep 0.01
  done
  fail "nothing was written to $1"
}
