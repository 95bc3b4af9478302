# Shared by the camera scenarios; sourced with the installed program folder, oxw-sc, oxw-cli, the
# camera scenario folder and camvex-simctl as $1..$5.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
simctl="$5"

# The user interface: every camera event it hears goes to $work/events.
listen_as_interface() {
  "$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
  wait_listening 1004
}
