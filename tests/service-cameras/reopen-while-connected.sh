# A USB camera that is busy when it is plugged: its first open fails, and the service tries it
# again while it stays connected, so that it opens and streams once it is free, without a replug.
source "$(dirname "$0")/common.sh"

plug_busy_camera
"$simctl" busy '#0' off || fail "the camera was not freed"
wait_logged "APICommandManager::HandleCameraConnected: open camera session success - Norva Oxa R8 (083021000123)"
wait_logged "Camera::WriteFrame first frame - Norva Oxa R8 (083021000123)"
wait_in_file "$work/events" "event: CONNECTED" "default_scene_event: 1"
