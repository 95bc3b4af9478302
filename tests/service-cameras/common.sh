# Shared by the camera scenarios; sourced with the installed program folder, oxw-sc, oxw-cli, the
# camera scenario folder and camvex-simctl as $1..$5.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
simctl="$5"

# Waits up to 30 s until the file holds a line with every one of the texts.
wait_in_file() {
  local file="$1"
  shift
  for _ in $(seq 3000); do
    local lines
    lines="$(cat "$file" 2>/dev/null)"
    for text in "$@"; do
      lines="$(grep -F -- "$text" <<<"$lines" || true)"
    done
    [[ -n "$lines" ]] && return 0
    sleep 0.01
  done
  fail "never in $file: $* ($(cat "$file" 2>/dev/null))"
}

# The user interface: every camera event it hears goes to $work/events.
listen_as_interface() {
  "$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
  wait_listening 1004
}
