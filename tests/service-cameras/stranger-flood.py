"""Strangers to a listener on 127.0.0.1:PORT: HELD connections that it keeps open and CLOSED ones
that it closes as soon as they are made, one of each in turn, for at most SECONDS. Prints
"flooded H C" with the counts made, then keeps its connections until SECONDS have passed.
Usage: stranger-flood.py PORT HELD CLOSED SECONDS"""
import socket
import sys
import time

port, held_wanted, closed_wanted = (int(argument) for argument in sys.argv[1:4])
end = time.monotonic() + float(sys.argv[4])


def connect():
    peer = socket.socket()
    peer.settimeout(max(0.01, min(1.0, end - time.monotonic())))
    try:
        peer.connect(("127.0.0.1", port))
    except OSError:
        peer.close()
        return None
    return peer


held = []
closed = 0
while (len(held) < held_wanted or closed < closed_wanted) and time.monotonic() < end:
    if len(held) < held_wanted:
        peer = connect()
        if peer:
            held.append(peer)
    if closed < closed_wanted:
        peer = connect()
        if peer:
            peer.close()
            closed += 1
print(f"flooded {len(held)} {closed}", flush=True)
time.sleep(max(0.0, end - time.monotonic()))
