"""A sender of opaque one-colour frames to an input stream's channel, as the user interface's
screen capture is. Runs after the definitions of wire.py (the two files are handed to the
interpreter together, so that another user needs no access to this folder).
Usage: input-stream-sender.py PORT COLOUR SECONDS [--spin] [--restart ID]
  COLOUR is blue, red or green. One connection carries 30 frames a second for SECONDS; the sender exits
  with "the send failed" when one fails. --spin connects again and again until SECONDS have
  passed, as a stranger racing the real sender would. --restart first asks the Command channel to
  start stream ID again and prints "restarted PORT" with the port its reply gives."""
import socket
import struct
import sys
import time

arguments = sys.argv[1:]
port, colour, seconds = int(arguments[0]), arguments[1], float(arguments[2])
spin = "--spin" in arguments
end = time.monotonic() + seconds
width, height = 64, 48
# BGRA, opaque.
PIXELS = {"blue": b"\xff\x00\x00\xff", "red": b"\x00\x00\xff\xff", "green": b"\x00\xff\x00\xff"}
pixel = PIXELS[colour]
message = frame(struct.pack("<iii", width, height, 4) + pixel * (width * height))


def assigned_port(reply):
    """Field 2 of an APIResponse, or None."""
    at = 0
    while reply and at < len(reply):
        key, at = reply[at], at + 1
        value, shift = 0, 0
        while True:
            byte, at = reply[at], at + 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        if key == 0x10:
            return value
        if key & 7 != 0:
            return None
    return None


if "--restart" in arguments:
    stream = int(arguments[arguments.index("--restart") + 1])
    command = field_varint(1, 504) + field_bytes(8, field_varint(3, stream))
    print(f"restarted {assigned_port(request(1001, command))}", flush=True)


def connect():
    while time.monotonic() < end:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            time.sleep(0.001)
    return None


def stream(sock):
    """Frames until the time is up; the count sent, and whether a send failed."""
    sent = 0
    while time.monotonic() < end:
        try:
            sock.sendall(message)
        except OSError:
            return sent, True
        sent += 1
        time.sleep(1 / 30)
    return sent, False


if spin:
    connections = 0
    while (sock := connect()) is not None:
        connections += 1
        stream(sock)
        sock.close()
    print(f"connections {connections}", flush=True)
    sys.exit(0)

sock = connect()
if sock is None:
    print("the connect failed", flush=True)
    sys.exit(1)
print("connected", flush=True)
sent, failed = stream(sock)
if failed:
    print(f"the send failed after {sent} frames", flush=True)
    sys.exit(1)
print(f"sent {sent}", flush=True)
