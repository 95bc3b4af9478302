"""Hostile local clients of the Command channel: a parse bomb, a flood of idle connections and
readers that never read their large replies. Prints one line per finding; exits 1 on a fault.
Usage: hostile-clients.py SERVICE_PID"""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "commands"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import wire  # noqa: E402
from scaling import scaled_memory  # noqa: E402

PORT = 1001
service_pid = int(sys.argv[1])
failed = False


def fail(text):
    global failed
    print("FAIL: " + text)
    failed = True


def status(field):
    with open(f"/proc/{service_pid}/status") as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def timed_request(message, limit):
    started = time.monotonic()
    reply = wire.request(PORT, message, timeout=limit + 5)
    return reply, time.monotonic() - started


list_requests = wire.field_varint(1, 100)  # STREAM_REQUEST_GET_ALL_LIST

# A parse bomb: one frame of empty cameras entries, 8 MiB of them.
idle = max(status("VmHWM"), status("VmRSS"))
bomb = b"\x32\x00" * (4 * 1024 * 1024)
reply = wire.request(PORT, list_requests + bomb, timeout=60)
if wire.response_code(reply) != 3:
    fail(f"the parse bomb was answered {wire.response_code(reply)}, not ERROR_INVALID_COMMAND")
peak = status("VmHWM")
# The bounds are scaled for a sanitizer build (tests/lib.sh).
bound = scaled_memory(64)
print(f"parse bomb: peak {peak >> 20} MiB, idle {idle >> 20} MiB (bound {bound:g} MiB)")
if peak - idle > bound * 1024 * 1024:
    fail(f"the parse bomb took {(peak - idle) >> 20} MiB")

# Scenes with names as long as a scene file keeps: their list is a large reply.
for scene in range(1, 32):
    wire.request(PORT, wire.field_varint(1, 302) + wire.field_bytes(7, wire.field_varint(4, scene)))
    name = wire.field_bytes(7, wire.field_varint(4, scene) + wire.field_bytes(12, "n" * 60000))
    if wire.response_code(wire.request(PORT, wire.field_varint(1, 319) + name)) != 1:
        fail(f"the name of scene {scene} was refused")

# Three readers that ask for the list and never read it, beside 300 idle connections. The send
# buffers of this namespace are made far smaller than the reply meanwhile, so that a reply sent
# in one blocking call would hold the service until its reader reads.
TCP_WMEM = "/proc/sys/net/ipv4/tcp_wmem"
with open(TCP_WMEM) as setting:
    send_buffers = setting.read()
with open(TCP_WMEM, "w") as setting:
    setting.write("4096 16384 65536")
stalled = []
for _ in range(3):
    reader = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    reader.connect(("127.0.0.1", PORT))
    reader.sendall(wire.frame(wire.field_varint(1, 300)))
    stalled.append(reader)
idle_peers = []
for _ in range(300):
    idle_peers.append(socket.create_connection(("127.0.0.1", PORT)))
time.sleep(1)
for attempt in range(3):
    reply, took = timed_request(list_requests, 1)
    if wire.response_code(reply) != 1 or took > 1:
        fail(f"a request beside the idle peers and the non-readers took {took:.2f} s")
    print(f"request {attempt}: {took:.3f} s")
for peer in idle_peers + stalled:
    peer.close()
with open(TCP_WMEM, "w") as setting:
    setting.write(send_buffers)

# A long command of a kind that carries no picture is dropped unread; a picture of the same size
# for an input stream is taken.
long_plain = list_requests + wire.field_bytes(4, "x" * (20 * 1024 * 1024))
try:
    answered = wire.request(PORT, long_plain) is not None
except OSError:
    answered = False  # closed while it was still sending
if answered:
    fail("a 20 MiB command without a picture was answered")
width, height = 2560, 2048
picture = struct.pack("<iii", width, height, 4) + b"\x80" * (width * height * 4)
stream = wire.field_varint(2, 2) + wire.field_varint(3, 7) + wire.field_bytes(8, picture)
create = wire.field_varint(1, 501) + wire.field_bytes(8, stream)  # INPUT_STREAM_CREATE
if wire.response_code(wire.request(PORT, create)) != 1:
    fail("a 20 MiB picture for an input stream was refused")

# Twenty peers each send 64 MiB of an announced 256 MiB picture and stop there.
before = status("VmHWM")
head = wire.varint(1 << 3) + wire.varint(501) + wire.varint((8 << 3) | 2)
chunk = b"\x00" * (64 * 1024 * 1024)
senders = []
for _ in range(20):
    sender = socket.create_connection(("127.0.0.1", PORT))
    try:
        sender.sendall(struct.pack("<i", 256 * 1024 * 1024) + head + chunk)
    except OSError:
        pass  # dropped: the service holds no more for it
    senders.append(sender)
time.sleep(1)
peak = status("VmHWM")
bound = scaled_memory(400)
print(f"20 x 64 MiB arriving: peak {peak >> 20} MiB, before {before >> 20} MiB"
      f" (bound {bound:g} MiB)")
if peak - before > bound * 1024 * 1024:
    fail(f"the requests arriving took {(peak - before) >> 20} MiB")
reply, took = timed_request(list_requests, 1)
if wire.response_code(reply) != 1 or took > 1:
    fail(f"a request beside the arriving ones took {took:.2f} s")
for sender in senders:
    sender.close()
sys.exit(1 if failed else 0)
