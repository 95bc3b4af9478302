# A thousand stream requests created and destroyed in a row: each is answered with a port (the
# pool of 92 would run dry after as many if ports stayed taken), and the service holds as many
# descriptors afterwards as before.
source "$(dirname "$0")/common.sh"

# No camera: each headless request rescans the devices, and a camera found would be opened and
# keep its proxy's descriptors.
sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
pid="$(query PID)"
descriptors() { ls "/proc/$pid/fd" | wc -l; }
send 'command_type: STREAM_REQUEST_GET_ALL_LIST' >/dev/null
before="$(descriptors)"
for i in $(seq 1000); do
  host="stream_requests { host_pid: $((20000 + i)) host_description: \"obs64.exe\" }"
  reply="$(send "command_type: STREAM_REQUEST_CREATE $host")"
  [[ "$reply" == "response_code: SUCCESS assigned_port: "* ]] || fail "create $i answered [$reply]"
  expect_reply "command_type: STREAM_REQUEST_DESTROY $host" 'response_code: SUCCESS'
done
expect_equal "$(send 'command_type: STREAM_REQUEST_GET_ALL_LIST')" "response_code: SUCCESS"
# The last rescans may still be searching for a Wi-Fi camera: their proxy's descriptors go with it.
for _ in $(seq 1500); do
  (($(descriptors) == before)) && break
  sleep 0.01
done
expect_equal "$(descriptors)" "$before"
