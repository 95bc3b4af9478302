# Visible keys take the images of each state push, in list order: default, startup, scenes 1-5.
source "$(dirname "$0")/common.sh"
start_service

script="$work/script"
{
  appear_seven_keys
  frames=1
  for push in \
      '' \
      'enabled_scenes: 2 selected_scenes: 2' \
      'enabled_scenes: [1, 3] selected_scenes: [0, 6]' \
      'enabled_scenes: [0, 6, 1] selected_scenes: [-1, 7, 9, 5, 5]' \
      'selected_scenes: 4'; do
    echo "run $(push_command "$push")"
    frames=$((frames + 7))
    echo "await $frames"
  done
  echo close
} >"$script"

run_probe <"$script" >"$work/output"
# The replies print while the frames arrive, so they are checked apart from them.
expect_equal "$(grep -c '^response_code: SUCCESS$' "$work/output")" 5
expect_equal "$(key_images <"$work/output")" "K0 default-off
K6 startup-off
K1 scene1-disabled
K2 scene2-disabled
K3 scene3-disabled
K4 scene4-disabled
K5 scene5-disabled
K0 default-off
K6 startup-off
K1 scene1-disabled
K2 scene2-selected
K3 scene3-disabled
K4 scene4-disabled
K5 scene5-disabled
K0 default-on
K6 startup-on
K1 scene1-enabled
K2 scene2-disabled
K3 scene3-enabled
K4 scene4-disabled
K5 scene5-disabled
K0 default-off
K6 startup-off
K1 scene1-enabled
K2 scene2-disabled
K3 scene3-disabled
K4 scene4-disabled
K5 scene5-selected
K0 default-off
K6 startup-off
K1 scene1-disabled
K2 scene2-disabled
K3 scene3-disabled
K4 scene4-selected
K5 scene5-disabled
exit 0"
