# Shared by the saved-data scenarios: the service scenarios' helpers, with the schema folder as $5.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
proto="$5"

# No camera is plugged: one that opens while a virtual camera streams would add its record to the
# statistics at a moment of its own.
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"

# A virtual camera's stream request of the process id, as the commands carry it.
request() {
  echo "stream_requests { host_pid: $1 host_description: \"Zoom.exe\" }"
}

# The statistics file decoded as the reply it is, one line per field.
decoded_stats() {
  protoc --proto_path="$proto" --decode=oxwservice.common.protobuf.APIResponse \
    OxwServiceAPI.proto <"$data/Stats/stats" || fail "the statistics file is no bare APIResponse"
}

stop_service() {
  "$sc" stop >/dev/null || fail "the service did not stop"
  wait_stopped
}

# Starts the installed service again.
restart_service() {
  "$sc" start >/dev/null || fail "the service did not start again: $("$sc" query | tr '\n' ' ')"
  wait_listening 1001
}

# A picture of 1 x 1 pixels as frame_buffer carries it.
picture() {
  echo "command_type: INPUT_STREAM_CREATE input_streams { id: $1 type: PICTURE name: \"$2\"
    frame_buffer: \"\\001\\000\\000\\000\\001\\000\\000\\000\\004\\000\\000\\000\\377\\200\\100\\377\" }"
}

# Input stream $2 placed into scene $1 at z-order $3.
place() {
  echo "command_type: SCENE_ADD_INPUT_STREAM scenes { id: $1 }
    input_streams { id: $2 frame_modifier { z_order: $3 } }"
}

create() {
  expect_reply "command_type: SCENE_CREATE scenes { id: $1 }" 'response_code: SUCCESS'
}

# The scene list's entries, one a line, each up to its first nested message.
scene_entries() {
  send 'command_type: SCENE_GET_LIST' | { grep -o 'scenes { [^{}]*' || true; }
}

# The ids the scene list answers with, ascending.
scene_ids() {
  scene_entries | sed 's/.* id: \(-\?[0-9]*\) .*/\1/' | sort -n | tr '\n' ' '
}

scene_entry() {
  scene_entries | grep -e " id: $1 " || true
}

kill_service() {
  kill -KILL "$(query PID)"
  wait_stopped
}

# The lines logged since mark_log.
mark_log() {
  log_mark=$(service_log | wc -l)
}
since_mark() {
  service_log | tail -n +$((log_mark + 1))
}
count_logged() {
  since_mark | grep -cxF -- "$1" || true
}

# Runs the cases given ("function|what it shows"), each from an empty data folder (config.ini
# as the scenario began) with the service running; the service is stopped at the end.
run_cases() {
  cp "$data/config.ini" "$work/config.ini"
  install_and_start
  local entry
  for entry in "$@"; do
    stop_service
    rm -rf "$data" "$product"/log*.txt
    mkdir -p "$data"
    cp "$work/config.ini" "$data/config.ini"
    restart_service
    # The service loads (here: makes) its saved data after it listens; a case that takes a folder
    # away before that would see the start's failure rather than its own.
    wait_logged 'SetSceneAsMainPreview: scene 0 set as the main preview'
    echo "--- case: ${entry#*|}" >&2
    "${entry%%|*}"
  done
  stop_service
}
