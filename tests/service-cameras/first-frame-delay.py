"""How long after the simulated camera's first live-view frame the service took in its first
frame: waits for the camera's first frame in the simulator's journal (its capture time, on the
steady clock), then for the service's "first frame" line in the product folder's logs, looking
every 10 ms, and prints "first frame after MS ms", or "no first frame within MS ms" once LIMIT
seconds have passed without it.
Usage: first-frame-delay.py JOURNAL PRODUCT_FOLDER SERIAL LINE LIMIT"""
import glob
import json
import os
import sys
import time

journal, product, serial, line, limit = sys.argv[1:6]
limit_ns = int(float(limit) * 1e9)


def now():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def first_capture():
    try:
        with open(journal) as lines:
            for text in lines:
                entry = json.loads(text)
                out = entry.get("out", {})
                if (entry.get("call") == "CvxFetchLiveViewImage" and entry.get("camera") == serial
                        and entry.get("result") == 0 and "captured_ns" in out):
                    return out["captured_ns"]
    except (OSError, ValueError):
        pass
    return None


def logged():
    for path in glob.glob(os.path.join(product, "log*.txt")):
        with open(path, errors="replace") as log:
            if line in log.read():
                return True
    return False


start = now()
captured = None
while captured is None and now() - start < 30 * 10**9:
    captured = first_capture()
    time.sleep(0.01)
if captured is None:
    print("the camera gave no frame")
    sys.exit(1)
while not logged():
    if now() - captured > limit_ns:
        print(f"no first frame within {limit_ns // 10**6} ms")
        sys.exit(1)
    time.sleep(0.01)
print(f"first frame after {(now() - captured) // 10**6} ms")
