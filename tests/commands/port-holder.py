"""Another user's listeners on 127.0.0.1 that never accept: each keeps its accept queue full with a
connection of its own, so that no other connect gets through. Listens on every port from FIRST
to LAST that it can bind, then on each port its standard input names, one a line; prints
"holding N" once the first ones listen and "held PORT" (or "taken PORT" when another socket has
it) for each port named later.
Usage: port-holder.py FIRST LAST"""
import socket
import sys


def hold(port):
    """A listener on the port with a full queue of one, and its filler; None when it is taken."""
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", port))
        listener.listen(0)
        filler = socket.create_connection(("127.0.0.1", port), timeout=2)
    except OSError:
        listener.close()
        return None
    return listener, filler


first, last = int(sys.argv[1]), int(sys.argv[2])
held = [pair for pair in map(hold, range(first, last + 1)) if pair]
print(f"holding {len(held)}", flush=True)
for line in sys.stdin:
    port = int(line)
    pair = hold(port)
    if pair:
        held.append(pair)
    print(f"{'held' if pair else 'taken'} {port}", flush=True)
