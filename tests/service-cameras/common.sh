# Shared by the camera scenarios; sourced with the installed program folder, oxw-sc, oxw-cli, the
# camera scenario folder and camvex-simctl as $1..$5.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
simctl="$5"

# The user interface: every camera event it hears goes to $work/events.
listen_as_interface() {
  "$cli" listen 1004 --reply 'response_code: SUCCESS' >"$work/events" &
  wait_listening 1004
}

# The service started with the user interface listening, then the USB camera plugged while another
# program holds it: returns once its first open has failed and its next try is announced.
plug_busy_camera() {
  sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
  install_and_start
  expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
  listen_as_interface
  "$simctl" busy '#0' on || fail "the camera was not made busy"
  "$simctl" plug '#0' || fail "the camera was not plugged"
  wait_logged "APICommandManager::HandleCameraConnected: unable to open camera session"
  wait_logged "APICommandManager::HandleCameraConnected: a USB camera is still connected; its open is tried again in 2000 ms"
}

# The live proxy processes that serve a camera, one pid a line: those that began a session with
# it, as the simulator's journal tells. A proxy's port comes from the pool and the Wi-Fi search
# runs a proxy of its own at times of its choosing, so neither tells which process is which.
camera_proxies() {
  local serial="$1" pid
  for pid in $(pgrep -f "$program_folder/OxwProxy.exe proxyId " || true); do
    grep -F '"call":"CvxBeginSession"' "$CAMVEX_SIM_JOURNAL" 2>/dev/null |
      grep -F "\"camera\":\"$serial\"" | grep -F '"result":0' | grep -qF "\"pid\":$pid," &&
      echo "$pid"
  done
  return 0
}

# How many strangers the frame channels closed with the warning: the first of a burst has a line
# of its own, and the burst's last line "(N times)" counts the rest.
strangers_warned() {
  service_log | grep -F "LoopbackServer: closing a peer that is not process " |
    awk '/ times\)$/ { count = $(NF - 1); sub(/\(/, "", count); total += count - 1; next }
      { total += 1 } END { print total + 0 }'
}

# Another user's process on a proxy's command port, as the interpreter reads it on its standard
# input: the wire's definitions, then the stranger's own.
stranger_program() {
  cat "$(dirname "${BASH_SOURCE[0]}")/../commands/wire.py" \
    "$(dirname "${BASH_SOURCE[0]}")/proxy-port-stranger.py"
}
