# Another program listens on the Command port before the service starts: the service says so in
# one error line and tears down at once, stopping with exit code 2, rather than running on without
# a channel while the other program answers its clients. Without it the service runs.
source "$(dirname "$0")/common.sh"

"$cli" listen 1001 --reply 'response_code: SUCCESS' >"$work/squatter.txt" &
squatter=$!
wait_listening 1001
"$sc" install >/dev/null || fail "the service did not install"
"$sc" start >/dev/null || true
for _ in $(seq 1000); do
  [[ "$(query STATE)" == STOPPED && "$(query PID)" == 0 ]] && break
  sleep 0.01
done
expect_equal "$(query STATE)" STOPPED
expect_equal "$(query WIN32_EXIT_CODE)" 2
expect_equal "$(service_log | grep -F 'StartListening')" \
  "(error) APICommandManager::StartListening: unable to listen on the command channel"
expect_equal "$(lines_in_order "camvex uninitialized" "oxw service done" \
  "KillSwitch: kill switch destroyed")" "camvex uninitialized
oxw service done
KillSwitch: kill switch destroyed"

kill "$squatter"
wait "$squatter" 2>/dev/null || true
"$sc" start >/dev/null || fail "the second start failed: $("$sc" query | tr '\n' ' ')"
wait_listening 1001
expect_equal "$(query STATE)" RUNNING
expect_reply 'command_type: SCENE_GET_LIST' 'response_code: SUCCESS'
