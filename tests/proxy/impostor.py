"""Another user's process that has taken the id of the process a proxy serves: run as process PID
only (under any other id it ends at once with 3, for its caller to try again), it sends
PROXY_GET_PID to the proxy's command port and prints "answered 1" when a reply came, "answered 0"
when none did (nothing listens, or the connection was closed unanswered).
Runs after the definitions of tests/commands/wire.py: the two files are handed to the interpreter
together, on its standard input.
Usage: impostor.py PID PORT"""
import os
import struct
import sys

pid, port = int(sys.argv[1]), int(sys.argv[2])
if os.getpid() != pid:
    sys.exit(3)
PROXY_GET_PID = 600
try:
    answered = request(port, field_varint(1, PROXY_GET_PID), timeout=2) is not None
except (OSError, struct.error):
    answered = False
print(f"answered {int(answered)}", flush=True)
