# The plug-in package names the program as its code and declares the seven actions.
source "$(dirname "$0")/common.sh"
manifest="$3"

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
