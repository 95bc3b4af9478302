# Another program listens on the command port before the proxy starts: the proxy says so in one
# error line, ends in order with exit code 1 and leaves the port to the other program, rather
# than running on deaf while the other program answers the service in its place.
source "$(dirname "$0")/common.sh"

"$cli" listen "$port" --reply 'response_code: SUCCESS' >"$work/squatter.txt" &
wait_listening "$port"
status=0
timeout 10 "$proxy_exe" proxyId "$port" 0 2>/dev/null || status=$?
expect_equal "$status" 1
expect_equal "$(proxy_log | grep -F '(error)')" \
  "(error) (proxy) unable to listen on the proxy command channel"
proxy_messages | grep -F -e "unable to listen on the proxy command channel" \
  -e "camvex uninitialized" -e "oxw proxy done" >"$work/tail"
expect_equal "$(cat "$work/tail")" "unable to listen on the proxy command channel
camvex uninitialized
oxw proxy done"
expect_equal "$(ss -Htln | wc -l)" 1
