# A connection reset without a closing handshake ends the program with 0 as well.
source "$(dirname "$0")/common.sh"

expect_end_after drop
