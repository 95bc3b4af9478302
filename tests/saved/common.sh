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
