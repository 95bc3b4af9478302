# A USB camera that another program holds when it is plugged. Case "busy-minute": held for a
# minute, its tries back off, so that the minute costs at most 10 proxy processes; only the first
# failed try is logged in full, the others are counted once the camera opens, within 70 s of its
# release, without a replug. Case "replug": plugged again while its tries wait, it is tried at
# once and its tries start over, the first of them logged in full again. Case "pool-held": under
# the port rule at 0, another user listens on every pool port the service has not taken, so that
# no proxy gets a port; for a minute the tries back off as for a busy camera, and once the ports
# are free the camera opens within 70 s.
# Case as $6.
source "$(dirname "$0")/common.sh"
case="$6"
serial=083021000123
# The USB cameras' first proxy slot; the Wi-Fi search, which fails on its own, takes slot 1.
created="ProxyManager::CreateProxy: proxy 2 created"
notice="APICommandManager::HandleCameraConnected: a USB camera is still connected; its open is tried again in 2000 ms"
opened="APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 ($serial)"

# How many proxy processes have tried the camera: each begins one session on it, whatever comes
# of it.
tried_proxies() {
  grep -F '"call":"CvxBeginSession"' "$CAMVEX_SIM_JOURNAL" 2>/dev/null |
    grep -F "\"camera\":\"$serial\"" | sed -n 's/.*"pid":\([0-9]*\),.*/\1/p' | sort -u | wc -l
}

# How often the line was logged above the debug level.
logged_loud() {
  service_log | grep -vF "(debug) " | sed 's/^([a-z]*) //' | grep -cxF -- "$1" || true
}

# The tries of a minute from the plug, as the line each logs ($1) counts them (a Wi-Fi search that
# logs it too counts as well): at most 10, and only the first one announced the next.
expect_backoff_in_busy_minute() {
  while ((SECONDS - plugged < 60)); do
    sleep 0.5
  done
  local tries
  tries=$(service_messages | grep -cxF -- "$1" || true)
  ((tries <= 10)) || fail "$tries tries in the busy minute"
  expect_equal "$(logged_loud "$notice")" 1
}

case "$case" in
busy-minute)
  plug_busy_camera
  plugged=$SECONDS
  expect_backoff_in_busy_minute "$created"
  ;;
replug)
  plug_busy_camera
  plugged=$SECONDS
  # A few tries, so that the next one waits longer than the first.
  until (($(tried_proxies) >= 3)); do
    ((SECONDS - plugged <= $(scaled 30))) || fail "the camera was not tried three times"
    sleep 0.1
  done
  "$simctl" unplug '#0' || fail "the camera was not unplugged"
  "$simctl" plug '#0' || fail "the camera was not plugged again"
  # The tries start over: the first one after the replug is logged in full.
  for _ in $(seq "$(scaled 1000)"); do
    (($(logged_loud "$notice") >= 2)) && break
    sleep 0.01
  done
  expect_equal "$(logged_loud "$notice")" 2
  ;;
pool-held)
  sysctl -qw net.ipv4.ip_unprivileged_port_start=0
  sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
  # The system's own interpreter: one installed under root's home is out of nobody's reach.
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/python3 -I - listens 1009 92 < <(stranger_program) >"$work/holder" &
  holder=$!
  wait_in_file "$work/holder" "listening 1100"
  install_and_start
  expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
  listen_as_interface
  "$simctl" plug '#0' || fail "the camera was not plugged"
  plugged=$SECONDS
  expect_backoff_in_busy_minute "Proxy::Proxy: unable to assign port"
  ;;
*)
  fail "unknown case $case"
  ;;
esac

if [[ "$case" == pool-held ]]; then
  kill "$holder"
  wait "$holder" 2>/dev/null || true
else
  "$simctl" busy '#0' off || fail "the camera was not freed"
fi
freed=$SECONDS
until logged "$opened"; do
  ((SECONDS - freed <= $(scaled 70))) || fail "the camera did not open within 70 s of its release"
  sleep 0.1
done
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 ($serial)"
unlogged="APICommandManager::HandleCameraConnected: tries to open a USB camera not logged: "
case "$case" in
busy-minute)
  expect_equal "$(logged_loud "$created")" 1
  # Every proxy but the first and the one that opened the camera made a try that was not logged.
  logged "$unlogged$(($(tried_proxies) - 2))" ||
    fail "no count of the tries not logged: $(service_messages | grep -F "not logged" || true)"
  ;;
pool-held)
  logged "$unlogged" || fail "no count of the tries not logged"
  ;;
esac
