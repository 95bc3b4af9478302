# A service that trickles a valid reply to the plug-in's first state request, a byte every 2 s,
# holds the program only for the request's bound: it registers with the application within 40 s.
source "$(dirname "$0")/common.sh"

# 64 bytes that parse as a SUCCESS reply; sent whole they would take 136 s.
python3 -c '
import socket, struct, time
reply = b"\x08\x01" + b"\x7a\x3c" + b"x" * 60
frame = struct.pack("<i", len(reply)) + reply
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 1001))
server.listen(16)
peer, _ = server.accept()
peer.recv(4096)
try:
    for byte in frame:
        time.sleep(2)
        peer.sendall(bytes([byte]))
except OSError:
    pass
time.sleep(600)
' &
wait_listening 1001

output="$(run_probe <<'EOF2'
sleep 40000
run echo 40 seconds later
close
EOF2
)"
expect_equal "$output" "$registration
40 seconds later
exit 0"
expect_equal "$(console)" "RequestStateUpdate: error sending command
-"
