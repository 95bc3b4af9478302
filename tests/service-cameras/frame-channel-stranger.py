"""A stranger to a camera's frame channel: it takes every port the service starts listening on
from now on, as soon as it sees it, with three connections that each send a small picture of
its own: one from an IPv4 socket that it keeps, one that it closes at once, and one from an IPv6
socket (to ::ffff:127.0.0.1) that it keeps. Prints "watching" once it knows the ports open
before, "connected PORT KIND" and, for the kept ones, "closed PORT KIND" as they happen.
Usage: frame-channel-stranger.py SERVICE_PID SECONDS"""
import os
import socket
import struct
import sys
import time

service_pid = int(sys.argv[1])
seconds = float(sys.argv[2])


def service_listening_ports():
    sockets = set()
    folder = f"/proc/{service_pid}/fd"
    for name in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, name))
        except OSError:
            continue
        if target.startswith("socket:["):
            sockets.add(target[8:-1])
    ports = set()
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            # Listening (state 0A) on a socket of the service.
            if fields[3] == "0A" and fields[9] in sockets:
                ports.add(int(fields[1].split(":")[1], 16))
    return ports


# Width, height and bytes per pixel, then the rows.
picture = struct.pack("<iii", 2, 2, 4) + b"\xff" * 16
known = service_listening_ports()
print("watching", flush=True)
held = {}
end = time.monotonic() + seconds
while time.monotonic() < end:
    for port in service_listening_ports() - known:
        known.add(port)
        for kind, family, address in (
            ("ipv4", socket.AF_INET, ("127.0.0.1", port)),
            ("gone", socket.AF_INET, ("127.0.0.1", port)),
            ("ipv6", socket.AF_INET6, ("::ffff:127.0.0.1", port)),
        ):
            peer = socket.socket(family, socket.SOCK_STREAM)
            try:
                peer.connect(address)
                peer.sendall(struct.pack("<i", len(picture)) + picture)
            except OSError:
                peer.close()
                continue
            print(f"connected {port} {kind}", flush=True)
            if kind == "gone":
                peer.close()
                continue
            peer.setblocking(False)
            held[(port, kind)] = peer
    for (port, kind), peer in list(held.items()):
        try:
            if peer.recv(1) == b"":
                raise ConnectionResetError
        except BlockingIOError:
            continue
        except OSError:
            pass
        print(f"closed {port} {kind}", flush=True)
        peer.close()
        del held[(port, kind)]
    time.sleep(0.001)
