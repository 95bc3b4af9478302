# A scene that is not running has no section: the reader reports the system's code and fails.
source "$(dirname "$0")/common.sh"

if "$cli" shm-read 5 >"$work/out" 2>"$work/err"; then
  fail "shm-read of a missing scene succeeded"
fi
expect_equal "$(cat "$work/err")" "oxw-cli: unable to open mapping: 2"
# A section whose header promises more than it holds is refused before any frame is read.
printf '\x00\x00\x00\x00\x80\x02\x00\x00\x68\x01\x00\x00\x04\x00\x00\x00\x00\x10\x0e\x00' \
  >/dev/shm/OxwSharedMemoryRegion0015
if "$cli" shm-read 5 >"$work/out" 2>"$work/err"; then
  fail "shm-read took a header that does not fit its section"
fi
expect_equal "$(cat "$work/err")" "oxw-cli: unable to read buffer"
