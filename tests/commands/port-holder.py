"""Another user's listeners that never accept: each keeps its accept queue full with a connection
of its own, so that no other connect gets through. Listens on every port from FIRST to LAST that
it can bind, then on each port its standard input names, one a line; prints "holding N" once the
first ones listen and "held PORT" (or "taken PORT" when another socket has it) for each port named
later. On 127.0.0.1, or with ipv6-only on [::] with IPV6_V6ONLY set, which takes no connection to
127.0.0.1 and keeps no one from listening there.
Usage: port-holder.py FIRST LAST [ipv6-only]"""
import socket
import sys

IPV6_ONLY = sys.argv[3:] == ["ipv6-only"]


def hold(port):
    """A listener on the port with a full queue of one, and its filler; None when it is taken."""
    if IPV6_ONLY:
        listener = socket.socket(socket.AF_INET6)
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        address, peer = ("::", port), ("::1", port)
    else:
        listener = socket.socket()
        address, peer = ("127.0.0.1", port), ("127.0.0.1", port)
    try:
        listener.bind(address)
        listener.listen(0)
        filler = socket.create_connection(peer, timeout=2)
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
