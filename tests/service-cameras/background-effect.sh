# The background effects through the blur library the service loads (libBlurra and libmp as
# installed; the mask comes from each pixel's red byte, OXW_LIBMP_MASK=red, so that the test
# card's bars without red are background and the others the person): blur softens the edge
# between two background bars and leaves the person's edges sharp, removal makes the background
# transparent, so the scene shows what lies behind the camera there, and off closes the effect.
source "$(dirname "$0")/common.sh"
export OXW_LIBMP_MASK=red

sed -i 's/"connection": "usb",/"connection": "usb", "plugged": false,/' "$CAMVEX_SIM"
install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
listen_as_interface
"$simctl" plug '#0' || fail "the camera was not plugged"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"

# The camera's 1920 x 1080 test card fills the 1280 x 720 scene: seven bars across its top six
# tenths. Bars 2 (cyan) and 3 (green) meet at x 548.6, bars 4 (magenta) and 5 (red) at 914.3.
frame() {
  "$cli" shm-read 0 --raw "$work/$1.raw" >/dev/null || fail "scene 0 cannot be read"
}
# How a saved frame shows, in four words: the background edge (blue across cyan|green) and the
# person's edge (blue across magenta|red), each sharp or soft; a background pixel (cyan), cyan
# or cleared; a person pixel (red), red or other.
look() {
  python3 - "$work/$1.raw" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
def pixel(x):
    at = (216 * 1280 + x) * 4
    return data[at:at + 4]
def edge(left, right):
    a, b = pixel(left)[0], pixel(right)[0]
    return "sharp" if a > 170 and b < 20 else "soft" if a < 170 and b > 20 else "unclear"
blue, green, red, _ = pixel(450)
background = "cyan" if blue > 150 and green > 150 and red < 40 else "cleared" if blue < 60 and green < 60 else "other"
blue, green, red, _ = pixel(1000)
person = "red" if red > 150 and green < 40 and blue < 40 else "other"
print(edge(546, 551), edge(912, 917), background, person)
PY
}
# Waits until the scene's frame looks as the pattern says; a sanitized segmentation takes longer.
wait_for_look() {
  local seen=""
  for _ in $(seq "$(scaled 100)"); do
    frame "$1"
    seen="$(look "$1")"
    [[ "$seen" == $2 ]] && return 0
    sleep 0.1
  done
  fail "$3: the frame shows [$seen]"
}

wait_for_look off "sharp sharp cyan red" "the plain test card"
expect_reply 'command_type: SCENE_SOURCE_EFFECT scenes { id: 0 source_zorder: 31 source_effect: BACKGROUND_BLUR }' \
  'response_code: SUCCESS'
wait_for_look blur "soft sharp cyan red" "blur does not soften the background alone"
expect_reply 'command_type: SCENE_SOURCE_EFFECT scenes { id: 0 source_zorder: 31 source_effect: BACKGROUND_REMOVAL }' \
  'response_code: SUCCESS'
wait_for_look removal "* sharp cleared red" "removal does not clear the background alone"
expect_reply 'command_type: SCENE_SOURCE_EFFECT scenes { id: 0 source_zorder: 31 source_effect: OFF }' \
  'response_code: SUCCESS'
wait_for_look back "sharp sharp cyan red" "the plain test card is not back"
wait_logged "SourceEffect: no more on, turning off.."
