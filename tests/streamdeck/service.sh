# End to end with the installed headless service: keys that appear all at once are each answered
# and show the scenes of orders 1 and 2 enabled; a stream request on the default scene turns the
# default and start-up keys on; a scene key moves the request to its scene, which its key then
# shows selected, and a key without a scene is refused.
source "$(dirname "$0")/../service/common.sh"
probe="$5"
package="$program_folder/com.norva.vel.oxawebcamutility.sdPlugin"

install_and_start
for id in 1 2; do
  expect_reply "command_type: SCENE_CREATE scenes { id: $id }" 'response_code: SUCCESS'
done

key_up() {
  echo "send {\"event\":\"keyUp\",\"action\":\"com.norva.vel.oxawebcamutility.$1\",\"context\":\"K\"}"
}
script="$work/script"
# Waits (up to 30 s) until, after the mark "appeared", a whole push shows the default key on: the
# headless service queues that push behind the camera search the create starts.
pushed="$work/pushed"
cat >"$pushed" <<'EOF2'
for _ in $(seq 3000); do
  sed -n '/^appeared$/,$p' "$1" | awk '/"K0".*"default-on"/ { on = 1 } on && /"K5"/ { found = 1 }
    END { exit !found }' && exit 0
  sleep 0.01
done
echo "no push turned the default key on"
EOF2
{
  echo 'await 1'
  echo 'send {"event":"willAppear","action":"com.norva.vel.oxawebcamutility.default","context":"K0"}'
  echo 'send {"event":"willAppear","action":"com.norva.vel.oxawebcamutility.startup","context":"K6"}'
  for n in 1 2 3 4 5; do
    echo "send {\"event\":\"willAppear\",\"action\":\"com.norva.vel.oxawebcamutility.scene$n\",\"context\":\"K$n\"}"
  done
  echo 'sleep 2000'
  echo 'run echo appeared'
  echo "run $cli send 1001 'command_type: STREAM_REQUEST_CREATE stream_requests { host_pid: 4242 host_description: \"Zoom.exe\" dynamic_driver_id: 0 }' >/dev/null"
  echo "run bash $(printf %q "$pushed") $(printf %q "$work/output")"
  echo 'run echo created'
  key_up scene2
  echo 'sleep 2000'
  echo 'run echo jumped'
  key_up scene3
  echo 'close'
} >"$script"
"$probe" --names "$package/images" --plugin-out "$work/console" -- "$package/OxwZodireDizoDezera.exe" \
  <"$script" >"$work/output"

# At each mark, the image every key shows by then.
states="$(sed 's/^text {"context":"\([^"]*\)","event":"setImage","payload":{"image":"\([^"]*\)","target":0}}$/\1 \2/' \
  "$work/output" | awk '
    /^K[0-9] / { image[$1] = $2; next }
    /^(appeared|created|jumped)$/ {
      line = $1 ":"
      split("K0 K6 K1 K2 K3 K4 K5", keys, " ")
      for (i = 1; i <= 7; i++) line = line " " image[keys[i]]
      print line
    }
    /^exit / { print }')"
expect_equal "$states" "appeared: default-off startup-off scene1-enabled scene2-enabled scene3-disabled scene4-disabled scene5-disabled
created: default-on startup-on scene1-enabled scene2-enabled scene3-disabled scene4-disabled scene5-disabled
jumped: default-off startup-off scene1-enabled scene2-selected scene3-disabled scene4-disabled scene5-disabled
exit 0"
wait_logged "APICommandManager::StreamDeckSceneJump: scene id set to 2"
expect_equal "$(sed 's/^$/-/' "$work/console")" "KeyUpForAction: error sending command
-"
for id in 0 1 2; do
  wait_logged "StartScene: scene $id started"
done

