# Runs a command (the camera latency benchmark) while the installed OxwService runs under oxw-sc
# with a simulated USB camera plugged in and placed into scene 0, as on the main road; the
# camera's journal is CAMVEX_SIM_JOURNAL. Run in namespaces of its own (tests/run-isolated) with
# the installed program folder, oxw-sc, oxw-cli, the camera scenario folder and camvex-simctl,
# followed by the command.
source "$(dirname "$0")/../../tests/service/common.sh"
simctl="$5"
shift 5

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
"$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
"$simctl" plug '#0' || fail "the camera was not plugged"
for _ in $(seq 3000); do
  grep -qF "default_scene_event: 1" "$work/events" && break
  sleep 0.01
done
grep -qF "default_scene_event: 1" "$work/events" || fail "the camera did not reach scene 0"
"$@"
