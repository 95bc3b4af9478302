# The plug-in package names the program as its code, declares the seven actions and carries the
# nineteen key images: distinct 144 x 144 PNGs, 8 bits per channel with alpha.
source "$(dirname "$0")/common.sh"
manifest="$5"

declared="$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
print(m["CodePath"])
for action in m["Actions"]:
    print(action["UUID"])
' "$manifest")"
expect_equal "$declared" "OxwZodireDizoDezera.exe
com.norva.vel.oxawebcamutility.default
com.norva.vel.oxawebcamutility.startup
com.norva.vel.oxawebcamutility.scene1
com.norva.vel.oxawebcamutility.scene2
com.norva.vel.oxawebcamutility.scene3
com.norva.vel.oxawebcamutility.scene4
com.norva.vel.oxawebcamutility.scene5"
[[ "$(basename "$plugin")" == OxwZodireDizoDezera.exe ]] || fail "the program is $(basename "$plugin")"

pictures="$(python3 -c '
import os, struct, sys
folder = sys.argv[1]
seen = set()
for name in sorted(os.listdir(folder)):
    data = open(os.path.join(folder, name), "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", name
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    seen.add(data)
    print(name, width, height, depth, colour)
print(len(seen), "distinct")
' "$images")"
expected=""
for role in default-off default-on scene1-disabled scene1-enabled scene1-selected \
    scene2-disabled scene2-enabled scene2-selected scene3-disabled scene3-enabled scene3-selected \
    scene4-disabled scene4-enabled scene4-selected scene5-disabled scene5-enabled scene5-selected \
    startup-off startup-on; do
  expected+="$role.png 144 144 8 6"$'\n'
done
expect_equal "$pictures" "${expected}19 distinct"
