# Six USB cameras plugged in one after another: the five USB proxy slots open the first five, the
# sixth is reported CONNECTED with streaming_rejected. The first camera holds the default scene;
# unplugged, it leaves it to the next connected camera, and its DISCONNECTED says so with 2.
source "$(dirname "$0")/common.sh"

# Six small cameras, none there when the service starts.
{
  printf '{"cameras": ['
  for i in 1 2 3 4 5 6; do
    ((i == 1)) || printf ','
    printf '{"model": "Norva Oxa R8", "serial": "08302100010%d", "connection": "usb",' "$i"
    printf ' "plugged": false, "full": [640, 360], "low": [640, 360], "fps": 10}'
  done
  printf ']}\n'
} >"$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface

for i in 1 2 3 4 5; do
  "$simctl" plug "08302100010$i" || fail "camera $i was not plugged"
  wait_in_file "$work/events" "event: CONNECTED" "serial_number: \"08302100010$i\""
done
wait_in_file "$work/events" "event: CONNECTED" "serial_number: \"083021000101\"" \
  "default_scene_event: 1"

"$simctl" plug 083021000106 || fail "camera 6 was not plugged"
wait_in_file "$work/events" "event: CONNECTED" "streaming_rejected: true"
wait_logged "APICommandManager::HandleCameraConnected: unable to find available proxy id"
logged "open camera session success - Norva Oxa R8 (083021000106)" &&
  fail "the sixth camera was opened"

"$simctl" unplug 083021000101 || fail "camera 1 was not unplugged"
wait_in_file "$work/events" "event: DISCONNECTED" "serial_number: \"083021000101\"" \
  "default_scene_event: 2"
wait_logged "HandleCameraDisconnected: defaultSceneAffected: 2"
