# A streaming listener prints frames and streamed commands of its one peer and skips empty frames.
source "$(dirname "$0")/common.sh"

"$cli" listen 1009 --stream --count 3 >"$work/listener" &
listener=$!
wait_listening 1009

exec 3<>/dev/tcp/127.0.0.1/1009
# A 2 x 1 frame of 4 bytes per pixel, an empty frame, STREAM_REQUEST_DEACTIVATING, a 1 x 1 frame.
printf '\x14\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08' >&3
printf '\x00\x00\x00\x00' >&3
printf '\x02\x00\x00\x00\x08\x71' >&3
printf '\x10\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00\x0a\x0b\x0c\x0d' >&3
wait "$listener" || fail "the listener did not end cleanly"
exec 3>&-
expect_equal "$(cat "$work/listener")" "$(cat <<'LINES'
frame width=2 height=1 bytes_per_pixel=4 payload=8 first_pixel=01020304
command_type: STREAM_REQUEST_DEACTIVATING
frame width=1 height=1 bytes_per_pixel=4 payload=4 first_pixel=0a0b0c0d
LINES
)"
