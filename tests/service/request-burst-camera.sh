# The burst of silent stream requests with the USB camera plugged in.
with_camera=1
source "$(dirname "$0")/request-burst.sh"
