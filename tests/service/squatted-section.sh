# Another local user makes scene 0's section first, open to everyone and of the right size, and
# keeps it open for writing. The service's section is its own all the same: scene 0 reads, the
# other user cannot open it for writing, and the object made first never sees a frame.
source "$(dirname "$0")/common.sh"
section=/dev/shm/OxwSharedMemoryRegion0010
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# 20 bytes of header and ten 1280x720 frames of four bytes.
"${nobody[@]}" bash -c 'umask 0 && truncate -s 36864020 "$0" && exec 3<>"$0" && exec sleep 600' \
  "$section" &
squatter=$!
for _ in $(seq 500); do
  [[ "$(readlink "/proc/$squatter/fd/3")" == "$section" ]] && break
  sleep 0.01
done
expect_equal "$(stat -c '%U %a %s' "$section")" "nobody 666 36864020"

install_and_start
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_START_STREAM scenes { id: 0 }' 'response_code: SUCCESS'
for _ in $(seq 1000); do
  "$cli" shm-read 0 >"$work/read.txt" 2>&1 && break
  sleep 0.01
done
grep -q '^header frame=[0-9]* width=1280 height=720 ' "$work/read.txt" \
  || fail "scene 0 does not read: $(cat "$work/read.txt")"
expect_equal "$(stat -c '%U %a %s' "$section")" "root 644 36864020"
if "${nobody[@]}" bash -c 'exec 3<>"$0"' "$section" 2>/dev/null; then
  fail "another user opens scene 0's section for writing"
fi
# The object the other user made holds none of the service's header.
expect_equal "$(od -An -tu4 -w20 -N20 "/proc/$squatter/fd/3" | tr -s ' ')" " 0 0 0 0 0"
