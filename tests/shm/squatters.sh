# Three processes of user nobody make scene 0's section again the moment its name is free, each a
# well-formed ring of magenta frames open to everyone, from before the service starts until the
# end. The service's section is root's all the same and no one else may write it, and the probe,
# on the primary build, plays the scene's frames. Run with the service scenarios' arguments and
# vcam-probe.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
probe="$5"
section=/dev/shm/OxwSharedMemoryRegion0010
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
cp -r "$installed/../../../Windows/System32" "$OXW_ROOT/Windows/"
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
"$OXW_ROOT/Windows/System32/regsvr32.exe" /s "$program_folder/oxa-webcam-utility-filter6-x64.ax" \
  || fail "regsvr32 failed"

for _ in 1 2 3; do
  "${nobody[@]}" /usr/bin/python3 -I -c '
import os, struct, sys
path = sys.argv[1]
frame = 1280 * 720 * 4
header = struct.pack("<5i", 0, 1280, 720, 4, frame)
magenta = b"\xff\x00\xff\xff" * (1280 * 720)
while True:
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
    except OSError:
        continue
    os.fchmod(fd, 0o666)
    os.ftruncate(fd, 20 + 10 * frame)
    os.pwrite(fd, header + magenta, 0)
    os.close(fd)
' "$section" &
done
for _ in $(seq 500); do
  [[ "$(stat -c %U "$section" 2>/dev/null)" == nobody ]] && break
  sleep 0.01
done
expect_equal "$(stat -c %U "$section")" nobody

install_and_start
"$probe" --frames 60 --raw "$work/last.raw" >"$work/probe.out" 2>&1 \
  || fail "the probe failed: $(tail -3 "$work/probe.out")"
grep -q '^samples=60 .* width=1280 height=720 format=I420$' "$work/probe.out" \
  || fail "summary: $(tail -1 "$work/probe.out")"
expect_equal "$(stat -c '%U %a %s' "$section")" "root 644 36864020"
if "${nobody[@]}" bash -c 'exec 3<>"$0"' "$section" 2>/dev/null; then
  fail "another user opens scene 0's section for writing"
fi
if logged "SharedMemChannel: "; then
  fail "the scene's channel failed: $(product_log | grep -F 'SharedMemChannel: ' | head -3)"
fi
# The last sample is the scene's picture, neither the other user's uniform magenta nor the
# camera's own black placeholder.
expect_equal "$(stat -c %s "$work/last.raw")" 1382400
levels=$(od -An -v -tu1 -N 921600 "$work/last.raw" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | wc -l)
((levels > 8)) || fail "the last sample has $levels luma levels"
"$sc" stop >/dev/null || fail "the service did not stop"
