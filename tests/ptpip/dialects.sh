# Each dialect: open, DeviceInfo with the camera's model, a session, a 1 MiB object, close.
source "$(dirname "$0")/common.sh"

start_simcam --camera 127.0.0.2,model=ModelA --camera 127.0.0.3,dialect=0x99D6 \
  --camera 127.0.0.4,dialect=0x99C0 --camera 127.0.0.5,dialect=0x2200
expected='open 0x00000000
op 0x1002 0x00000000 tid 0 response 0x2001 in 0
op 0x1004 0x00000000 tid 1 response 0x2001 in 8
op 0x1009 0x00000000 tid 2 response 0x2001 in 1048576
op 0x1003 0x00000000 tid 3 response 0x2001 in 0
op 0x1001 0x00000000 tid 0 response 0x2001 in 131
packet-size 0x00000000 size 16384
close 0x00000000'
for camera in 127.0.0.2:0x10000 127.0.0.3:0x99D6 127.0.0.4:0x99C0 127.0.0.5:0x2200; do
  host="${camera%%:*}"
  version="${camera##*:}"
  got="$(run_probe --host "$host" --version "$version" open op 0x1002 1 op 0x1004 \
    op 0x1009 1 in 100000 op 0x1003 op 0x1001 packet-size 0 close)"
  # DeviceInfo's size depends on the model's length: "ModelA" has 6 characters, as "SimCam" has.
  expect_equal "$got" "$expected"
done
# The model is DeviceInfo's Model string (the journal shows the first 64 bytes of each packet, so
# the probe asks for the model property, whose data is the string alone).
got="$(run_probe --host 127.0.0.2 open op 0x1002 1 op 0x1015 0xD032 close)"
grep -q "^op 0x1015 0x00000000 tid 1 response 0x2001 in 15$" <<<"$got" || fail "model property: $got"
grep -q "127.0.0.2 cmd out 1b0000000c000000010000000" "$journal" || fail "no model data was sent"
grep -q "074d006f00640065006c0041000000" "$journal" || fail "the model is not ModelA"
stop_simcam
