# Shared by the harsh scenarios; sourced with the same arguments as the camera proxy's scenarios,
# whose helpers it brings (tests/proxy/common.sh), the scenario folder being tests/harsh/scenarios.
source "$(dirname "${BASH_SOURCE[0]}")/../proxy/common.sh"

# Waits until the line has been logged the number of times given.
wait_logged_times() {
  for _ in $(seq 1000); do
    (($(proxy_log | grep -cF -- "$1") >= $2)) && return 0
    sleep 0.01
  done
  fail "logged fewer than $2 times: $1"
}

# The frames that arrived from the time given on, as "WIDTH HEIGHT FRAME_NUMBER HASH" lines.
frames_from() {
  awk -v from="$1" '$1 >= from { print $2, $3, $4, $5 }' "$work/frames"
}

# Fails unless every frame from the time given on shows one status picture (no camera frame
# number, one picture) of the size given.
expect_status_picture_from() {
  local frames
  frames="$(frames_from "$1")"
  [[ -n "$frames" ]] || fail "$3: no frame arrived"
  [[ "$(awk '{ print $1 "x" $2, $3 }' <<<"$frames" | sort -u)" == "$2 -1" ]] ||
    fail "$3: frames $(awk '{ print $1 "x" $2, $3 }' <<<"$frames" | sort -u | head -3 | tr '\n' ' ')"
  [[ "$(awk '{ print $4 }' <<<"$frames" | sort -u | wc -l)" == 1 ]] || fail "$3: the picture changes"
}

# Fails unless frames from the time given on carry live camera frames, and only such.
expect_live_frames_from() {
  local frames
  frames="$(frames_from "$1")"
  [[ -n "$frames" ]] || fail "$2: no frame arrived"
  awk '$3 < 0 { bad = 1 } END { exit bad }' <<<"$frames" || fail "$2: a frame without a camera frame number"
}

# Nothing was called on a camera handle that had gone stale after the journal line given.
expect_no_stale_calls_after() {
  tail -n +"$1" "$CAMVEX_SIM_JOURNAL" | grep -F '"stale"' && fail "calls on a stale handle"
  return 0
}
