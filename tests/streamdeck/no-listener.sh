# Nobody listening on the port the program is given: the connect fails and the program ends with
# 0 before two seconds have passed.
source "$(dirname "$0")/common.sh"

output="$(printf 'sleep 2000\nrun echo two seconds later\n' | probe_with_arguments \
  -port 28197 -pluginUUID U -registerEvent reg -info '{}')"
expect_equal "$output" "exit 0
two seconds later
no connection"
