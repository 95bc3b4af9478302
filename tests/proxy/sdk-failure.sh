# A camera SDK that cannot start: the proxy says so, listens nowhere and ends in order.
source "$(dirname "$0")/common.sh"

rm "$CAMVEX_SIM"
status=0
timeout 5 "$proxy_exe" proxyId "$port" 0 2>/dev/null || status=$?
[[ $status == 0 ]] || fail "the proxy exited with $status"
nothing_listens
proxy_messages | sed -n '/unable to initialize camvex/,/oxw proxy done/p' >"$work/tail"
[[ "$(cat "$work/tail")" == "unable to initialize camvex
oxw proxy done" ]] || fail "the log runs: $(cat "$work/tail")"
logged "(error) (proxy) unable to initialize camvex" || fail "not an error line"
