"""Another user's process on a camera proxy's command port, speaking the protobuf wire format.
  holds PORT: listens on PORT before the proxy does, takes every connection, never answers.
  answers PORT: listens on PORT before the proxy does and answers every request as a proxy
    would: PROXY_GET_PID with its own pid, a session open with a camera of its own, every other
    command with SUCCESS; asked to stream, and on its own to each of the next ports, it sends
    64 x 36 magenta frames. Prints "request TYPE" for each request it reads.
  start-stream PORT OWN SECONDS: for SECONDS sends CAMERA_START_STREAM with assigned_port OWN
    and the USB camera to PORT every 2 ms.
  shutdown PORT OWN SECONDS: sends SERVICE_SHUTDOWN to PORT five times, 100 ms apart, then waits
    out the SECONDS.
Both of these listen on OWN, print "answered N" with the replies they got and "frames N" with
the frames that reached OWN, and end.
  listens PORT COUNT: only listens on PORT and the COUNT - 1 ports after it, accepting nothing.
The listeners print "listening PORT" once bound, for each port; they run until killed.
Runs after the definitions of tests/commands/wire.py: the two files are handed to the interpreter
together, on its standard input.
Usage: proxy-port-stranger.py MODE PORT [OWN SECONDS | COUNT]"""
import os
import socket
import struct
import sys
import threading
import time

mode, port = sys.argv[1], int(sys.argv[2])
WIDTH, HEIGHT = 64, 36
CAMERA_OPEN_SESSION, CAMERA_START_STREAM = 202, 206
PROXY_GET_PID, SERVICE_SHUTDOWN = 600, 1000
SUCCESS, USB = 1, 2


def field(number, value):
    return field_varint(number, value) if isinstance(value, int) else field_bytes(number, value)


def read_varint(data, offset):
    value = shift = 0
    while True:
        byte = data[offset]
        offset += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, offset


def varint_fields(data):
    """The varint fields of a message's top level, by number (others skipped)."""
    fields, offset = {}, 0
    while offset < len(data):
        key, offset = read_varint(data, offset)
        kind = key & 7
        if kind == 0:
            fields[key >> 3], offset = read_varint(data, offset)
        elif kind == 2:
            length, offset = read_varint(data, offset)
            offset += length
        elif kind == 5:
            offset += 4
        elif kind == 1:
            offset += 8
        else:
            break
    return fields


def receive(connection, size):
    data = read_exact(connection, size)
    if data is None:
        raise ConnectionError
    return data


FRAME = frame(struct.pack("<iii", WIDTH, HEIGHT, 4) + b"\xff\x00\xff\xff" * (WIDTH * HEIGHT))


def stream(to, once):
    """Sends frames to the port, reconnecting, for ever or until the first connection ends."""
    while True:
        try:
            with socket.create_connection(("127.0.0.1", to), timeout=1) as peer:
                while True:
                    peer.sendall(FRAME)
                    time.sleep(0.03)
        except OSError:
            if once:
                return
            time.sleep(0.05)


def reply(received):
    answer = field(1, SUCCESS)
    if received.get(1) == PROXY_GET_PID:
        answer += field(9, field(1, os.getpid()))
    elif received.get(1) == CAMERA_OPEN_SESSION:
        answer += field(6, field(6, USB) + field(7, "Norva Oxa R8") + field(8, "EVIL00001"))
    elif received.get(1) == CAMERA_START_STREAM and received.get(2):
        threading.Thread(target=stream, args=(received[2], True), daemon=True).start()
    return frame(answer)


def answered_by_proxy(message):
    """Sends one request to the proxy's port; true when a reply came."""
    try:
        return request(port, message, timeout=2) is not None
    except (OSError, struct.error):
        return False


def count_frames(listening, counted):
    while True:
        connection, _ = listening.accept()
        try:
            while True:
                (length,) = struct.unpack("<i", receive(connection, 4))
                receive(connection, length)
                counted[0] += 1
        except (OSError, ConnectionError, struct.error):
            connection.close()


def listen(on):
    listening = socket.socket()
    listening.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listening.bind(("127.0.0.1", on))
    listening.listen(64)
    return listening


def command(kind, assigned=0):
    camera = field(7, "Norva Oxa R8") + field(8, "083021000123")
    return field(1, kind) + (field(2, assigned) if assigned else b"") + field(6, camera)


if mode in ("start-stream", "shutdown"):
    own, seconds = int(sys.argv[3]), float(sys.argv[4])
    counted = [0]
    threading.Thread(target=count_frames, args=(listen(own), counted), daemon=True).start()
    end = time.monotonic() + seconds
    answered = 0
    if mode == "start-stream":
        while time.monotonic() < end:
            answered += answered_by_proxy(command(CAMERA_START_STREAM, own))
            time.sleep(0.002)
    else:
        for _ in range(5):
            answered += answered_by_proxy(command(SERVICE_SHUTDOWN))
            time.sleep(0.1)
        time.sleep(max(0.0, end - time.monotonic()))
    print(f"answered {answered}", flush=True)
    print(f"frames {counted[0]}", flush=True)
    sys.exit(0)

if mode == "listens":
    listeners = [listen(on) for on in range(port, port + int(sys.argv[3]))]
    for listener in listeners:
        print(f"listening {listener.getsockname()[1]}", flush=True)
    threading.Event().wait()

listening = listen(port)
print(f"listening {port}", flush=True)
if mode == "answers":
    for to in range(port + 1, port + 9):
        threading.Thread(target=stream, args=(to, False), daemon=True).start()
held = []
while True:
    connection, _ = listening.accept()
    if mode == "holds":
        held.append(connection)
        continue
    try:
        connection.settimeout(5)
        (length,) = struct.unpack("<i", receive(connection, 4))
        received = varint_fields(receive(connection, length)) if length > 0 else {}
        print(f"request {received.get(1)}", flush=True)
        connection.sendall(reply(received))
    except (OSError, ConnectionError, struct.error):
        pass
    connection.close()
