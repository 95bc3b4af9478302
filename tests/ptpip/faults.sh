# Real cameras' faults, played by simcam-ctl: each gives its error and nothing hangs.
source "$(dirname "$0")/common.sh"

start_simcam --camera 127.0.0.2

ctl init-fail
expect_equal "$(run_probe --host 127.0.0.2 open)" "open 0x80070001"

ctl ack-version 0x10001
expect_equal "$(run_probe --host 127.0.0.2 open)" "open 0x80070057"
stop_simcam

start_simcam --camera 127.0.0.2
ctl busy 0x1004
ctl cancel-mid-data 0x1009 5000
ctl unknown-size 0x1008
got="$(run_probe --host 127.0.0.2 open op 0x1002 1 op 0x1004 op 0x1009 1 op 0x1008 1 op 0x1006)"
expect_equal "$got" 'open 0x00000000
op 0x1002 0x00000000 tid 0 response 0x2001 in 0
op 0x1004 0x00000000 tid 1 response 0x2019 in 0
op 0x1009 0x800703E3 tid 2 response 0x0000 in 0
op 0x1008 0x800703E3 tid 3 response 0x0000 in 0
op 0x1006 0x00000000 tid 4 response 0x2001 0x1 in 0'

# Cameras that bend the transaction rules fail at most their own transaction: a response during
# the data, data beyond the announced size, a doubled response.
ctl answer-mid-data 0x1009 5000 0x2002
ctl overrun 0x1004 1000
ctl double-response 0x1007
got="$(run_probe --host 127.0.0.2 open op 0x1002 1 op 0x1009 1 op 0x1004 op 0x1007 op 0x1006)"
expect_equal "$got" 'open 0x00000000
op 0x1002 0x00000000 tid 0 response 0x2001 in 0
op 0x1009 0x00000000 tid 1 response 0x2002 in 5000
op 0x1004 0x00000000 tid 2 response 0x2001 in 8
op 0x1007 0x00000000 tid 3 response 0x2001 in 8
op 0x1006 0x00000000 tid 4 response 0x2001 0x1 in 0'

ctl split
ctl malformed short
got="$(run_probe --host 127.0.0.2 open op 0x1002 1 op 0x1009 1 close)"
expect_equal "$got" 'open 0x00000000
op 0x1002 0x00000000 tid 0 response 0x2001 in 0
op 0x1009 0x00000000 tid 1 response 0x2001 in 1048576
close 0x00000000'

ctl drop 0x1009 100000
got="$(run_probe --host 127.0.0.2 open op 0x1002 1 op 0x1009 1 op 0x1004)"
grep -qE "^op 0x1009 0x800700(05|37) " <<<"$got" || fail "a dropped link gave: $got"
grep -q "^op 0x1004 0x80070037 " <<<"$got" || fail "a request after the drop gave: $got"

ctl malformed huge
got="$(run_probe --host 127.0.0.2 open op 0x1002 1)"
grep -q "^op 0x1002 0x80070005 " <<<"$got" || fail "a huge length gave: $got"
stop_simcam
