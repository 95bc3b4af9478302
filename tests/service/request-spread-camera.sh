# Headless, silent stream requests created 0.47 s apart while the USB camera arrives and its first
# frame takes 5 s: its session starts as the first requests' time-outs come due, and every request
# still ends within 11 s of its creation. camvex-simctl is $5.
with_camera=1
creates=30
spacing_us=470000
camera_arrives_at=16
first_frame_ms=5000
simctl="$5"
source "$(dirname "$0")/request-burst.sh"
