# A camera that answers DeviceInfo after 31 s: the library gives up after its 30 s wait with an
# error, and the session can still be closed.
source "$(dirname "$0")/common.sh"

start_simcam --camera 127.0.0.2
ctl delay 0x1001 31000
got="$(run_probe --host 127.0.0.2 open op 0x1001 close)"
expect_equal "$got" 'open 0x00000000
op 0x1001 0x80070005 tid 0 response 0x0000 in 0
close 0x00000000'
stop_simcam
