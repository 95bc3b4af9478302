"""Another user's listeners on every port from FIRST to LAST that it can bind on 127.0.0.1.
Prints "holding N" once they listen, then, for each connection one of them accepts, "accepted
PORT", "got PORT BYTES" for whatever arrives on it and "closed PORT" when its peer closes it.
Usage: port-holder.py FIRST LAST"""
import selectors
import socket
import sys

first, last = int(sys.argv[1]), int(sys.argv[2])
selector = selectors.DefaultSelector()
held = 0
for port in range(first, last + 1):
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", port))
        listener.listen(16)
    except OSError:
        listener.close()
        continue
    selector.register(listener, selectors.EVENT_READ, ("listener", port))
    held += 1
print(f"holding {held}", flush=True)
while True:
    for key, _ in selector.select():
        kind, port = key.data
        if kind == "listener":
            peer, _ = key.fileobj.accept()
            selector.register(peer, selectors.EVENT_READ, ("peer", port))
            print(f"accepted {port}", flush=True)
            continue
        try:
            data = key.fileobj.recv(65536)
        except OSError:
            data = b""
        if data:
            print(f"got {port} {len(data)}", flush=True)
        else:
            selector.unregister(key.fileobj)
            key.fileobj.close()
            print(f"closed {port}", flush=True)
