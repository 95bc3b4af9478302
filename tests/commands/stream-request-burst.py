"""Sends stream requests all at once, each on a connection of its own to the Command channel, and
prints a line for each reply: "code C port P after S" (S the seconds from the moment the first was
sent). Run with wire.py before it.
Usage: stream-request-burst.py COUNT"""
import sys
import threading
import time

COUNT = int(sys.argv[1])


def field_of(reply, number):
    """A varint field of a message, or None; fields of bytes are passed over."""
    index = 0
    while reply and index < len(reply):
        key, index = read_varint(reply, index)
        value, index = read_varint(reply, index)
        if key & 7 == 2:
            index += value
        elif key & 7 != 0:
            return None
        elif key >> 3 == number:
            return value
    return None


def read_varint(data, index):
    value, shift = 0, 0
    while index < len(data):
        byte = data[index]
        index += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return value, index


def create(pid):
    host = field_varint(2, pid) + field_bytes(3, "probe.exe")
    return field_varint(1, 103) + field_bytes(5, host)


results = [None] * COUNT
start = threading.Barrier(COUNT + 1)


def ask(slot):
    message = create(5000 + slot)
    start.wait()
    reply = request(1001, message)
    results[slot] = (field_of(reply, 1), field_of(reply, 2), time.monotonic() - begun)


threads = [threading.Thread(target=ask, args=(slot,)) for slot in range(COUNT)]
for thread in threads:
    thread.start()
begun = time.monotonic()
start.wait()
for thread in threads:
    thread.join()
for code, port, seconds in results:
    print(f"code {code} port {port} after {seconds:.3f}", flush=True)
