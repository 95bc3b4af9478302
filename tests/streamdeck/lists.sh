# A key that appears again moves to the end of its list, keys of one action all take its image in
# list order, and a key that disappeared takes none.
source "$(dirname "$0")/common.sh"

start_service
scene1=com.norva.vel.oxawebcamutility.scene1
scene2=com.norva.vel.oxawebcamutility.scene2
script="$work/script"
{
  echo 'await 1'
  appear $scene1 A
  appear $scene1 B
  appear $scene1 A
  appear $scene2 C
  appear $scene2 D
  echo "send {\"event\":\"willDisappear\",\"action\":\"$scene2\",\"context\":\"C\"}"
  echo "send {\"event\":\"willDisappear\",\"action\":\"$scene2\",\"context\":\"nothing\"}"
  echo "send {\"event\":\"willDisappear\",\"action\":\"x\",\"context\":\"C\"}"
  echo "run $(wait_requests_command 6)"
  # The key-up travels after the disappearances, so once it is heard they are done.
  echo "send {\"event\":\"keyUp\",\"action\":\"$scene1\",\"context\":\"A\"}"
  echo "run $(wait_requests_command 7)"
  echo "run $(push_command 'selected_scenes: 1')"
  echo 'await 4'
  echo close
} >"$script"
run_probe <"$script" >"$work/output"
expect_equal "$(key_images <"$work/output")" "B scene1-selected
A scene1-selected
D scene2-disabled
exit 0"
expect_equal "$(console)" "WillDisappearForAction: unexpected action
-"
