# The application closing the connection ends the program with 0 at once, and it does not come
# back when the application listens again.
source "$(dirname "$0")/common.sh"

expect_end_after close 'relisten 3000\n'
