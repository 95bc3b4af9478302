"""A stranger to a listener on 127.0.0.1:PORT: connects and closes at once, RATE times a second,
for SECONDS, then prints "connected N" with the connections it made. A connect the listener's
full queue holds up counts when it is made.
Usage: connect-flood.py PORT SECONDS RATE"""
import socket
import sys
import time

port, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
start = time.monotonic()
end = start + seconds
made = 0
while time.monotonic() < end:
    peer = socket.socket()
    try:
        peer.connect(("127.0.0.1", port))
        made += 1
    except OSError:
        pass
    peer.close()
    # Ahead of the rate: wait for it.
    ahead = start + made / rate - time.monotonic()
    if ahead > 0.001:
        time.sleep(ahead)
print(f"connected {made}", flush=True)
