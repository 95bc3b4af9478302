# A USB camera that another program holds when it is plugged. Case "busy-minute": held for a
# minute, its tries back off, so that the minute costs at most 10 proxy processes; only the first
# failed try is logged in full, the others are counted once the camera opens, within 70 s of its
# release, without a replug. Case "replug": plugged again while its tries wait, it is tried at
# once and its tries start over, the first of them logged in full again.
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

plug_busy_camera
plugged=$SECONDS

case "$case" in
busy-minute)
  while ((SECONDS - plugged < 60)); do
    sleep 0.5
  done
  tried=$(tried_proxies)
  ((tried <= 10)) || fail "$tried proxies tried the camera in its busy minute"
  ;;
replug)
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
*)
  fail "unknown case $case"
  ;;
esac

"$simctl" busy '#0' off || fail "the camera was not freed"
freed=$SECONDS
until logged "$opened"; do
  ((SECONDS - freed <= $(scaled 70))) || fail "the camera did not open within 70 s of its release"
  sleep 0.1
done
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 ($serial)"
if [[ "$case" == busy-minute ]]; then
  (($(logged_loud "$created") == 1 && $(logged_loud "$notice") == 1)) ||
    fail "the repeated tries were logged: $(service_log | grep -F -e "$created" -e "$notice")"
  # Every proxy but the first and the one that opened the camera made a try that was not logged.
  logged "APICommandManager::HandleCameraConnected: tries to open a USB camera not logged: $(($(tried_proxies) - 2))" ||
    fail "no count of the tries not logged: $(service_messages | grep -F "not logged" || true)"
fi
