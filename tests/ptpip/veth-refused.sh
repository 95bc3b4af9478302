# A connect refused by a camera on the other side of a veth completes with an error: 0x80070002.

source "$(dirname "$0")/common.sh"

unshare --net sleep 60 &
peer=$!
sleep 0.2
ip link add oxwptp0 type veth peer name oxwptp1
ip link set oxwptp1 netns "$peer"
ip addr add 10.46.0.1/24 dev oxwptp0
ip link set oxwptp0 up
nsenter -t "$peer" -n ip addr add 10.46.0.2/24 dev oxwptp1
nsenter -t "$peer" -n ip link set oxwptp1 up
nsenter -t "$peer" -n ip link set lo up
# Nothing listens on 10.46.0.2:15740: the peer answers the connect with a reset.
expect_equal "$(run_probe --host 10.46.0.2 open)" "open 0x80070002"
kill "$peer"
