# A service that takes a request and never answers holds the event loop, so a close of the
# application is not read, but only until the request gives up after 30 s; then the program ends.
source "$(dirname "$0")/common.sh"

# Answers the first request with SUCCESS, then takes every connection and stays silent.
python3 -c '
import socket, struct
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 1001))
server.listen(16)
first, _ = server.accept()
length = struct.unpack("<i", first.recv(4, socket.MSG_WAITALL))[0]
first.recv(length, socket.MSG_WAITALL)
first.sendall(struct.pack("<i", 2) + b"\x08\x01")
first.close()
held = []
while True:
    held.append(server.accept()[0])
' &
wait_listening 1001

output="$(run_probe <<'EOF'
await 1
send {"event":"keyUp","action":"com.norva.vel.oxawebcamutility.scene1","context":"K"}
close
sleep 20000
run echo 25 seconds later
sleep 10000
run echo 35 seconds later
EOF
)"
expect_equal "$output" "$registration
25 seconds later
exit 0
35 seconds later"
expect_equal "$(console)" "KeyUpForAction: error sending command
-"
