# A hostile peer on the camera network, written from UPnP Device Architecture 1.1 (SSDP over UDP
# multicast, descriptions over HTTP/1.1) and nothing else. Modes:
#   slow HOST LOG    answers every M-SEARCH for two devices whose description servers send one byte
#                    every 4 s: one in its status line, one in a body of Content-Length 1000000
#   flood HOST LOG   sends NOTIFY ssdp:alive with a new UDN each time, 2000 a second for 60 s,
#                    each device's description served at once (a device that is no camera)
import socket
import struct
import sys
import threading
import time

mode, host, log_path = sys.argv[1:4]
TYPE = "urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1"
GROUP = "239.255.255.250"
HTTP_PORT = 8080
log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a") as out:
        out.write(line + "\n")


DESCRIPTION = ('<?xml version="1.0"?>\r\n<root xmlns="urn:schemas-upnp-org:device-1-0">'
               "<specVersion><major>1</major><minor>1</minor></specVersion><device>"
               "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
               "<friendlyName>Hostile</friendlyName><manufacturer>Hostile</manufacturer>"
               "<modelName>Hostile</modelName><UDN>uuid:00000000-dead-beef-0000-000000000000</UDN>"
               "</device></root>\r\n").encode()


def answer(connection, path):
    if path == "/d.xml":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                           + f"Content-Length: {len(DESCRIPTION)}\r\n\r\n".encode()
                           + DESCRIPTION)
        return
    trickle(connection, path)


def trickle(connection, path):
    if path.startswith("/slow-status"):
        head, body = b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", b""
        log("serving status")
    else:
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                           b"Content-Length: 1000000\r\n\r\n")
        head, body = b"", b"<" * 1000000
        log("serving body")
    for byte in head + body:
        connection.sendall(bytes([byte]))
        time.sleep(4)


def serve(connection):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            got = connection.recv(4096)
            if not got:
                return
            request += got
        answer(connection, request.split(b" ")[1].decode())
    except OSError:
        pass
    finally:
        connection.close()


def http_server():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, HTTP_PORT))
    server.listen(128)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def ssdp_responder():
    devices = [("uuid:00000000-0000-0000-0001-0000000000a1", "/slow-status.xml"),
               ("uuid:00000000-0000-0000-0001-0000000000b2", "/slow-body.xml")]
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("", 1900))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        socket.inet_aton(GROUP) + socket.inet_aton(host))
    log("listening")
    while True:
        datagram, sender = listener.recvfrom(2048)
        text = datagram.decode(errors="replace")
        if not text.startswith("M-SEARCH"):
            continue
        st = ""
        for line in text.split("\r\n"):
            name, _, value = line.partition(":")
            if name.strip().upper() == "ST":
                st = value.strip()
        if st not in (TYPE, "ssdp:all"):
            continue
        for udn, path in devices:
            answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                      f"LOCATION: http://{host}:{HTTP_PORT}{path}\r\n"
                      "SERVER: Linux/6 UPnP/1.1 Hostile/1\r\n"
                      f"ST: {TYPE}\r\nUSN: {udn}::{TYPE}\r\n\r\n")
            listener.sendto(answer.encode(), sender)


def flood():
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(host))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, struct.pack("b", 2))
    rate, seconds = 2000, 60
    start = time.monotonic()
    sent = 0
    while sent < rate * seconds:
        notify = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                  "CACHE-CONTROL: max-age=1800\r\n"
                  f"LOCATION: http://{host}:{HTTP_PORT}/d.xml\r\nNT: {TYPE}\r\n"
                  "NTS: ssdp:alive\r\nSERVER: Linux/6 UPnP/1.1 Hostile/1\r\n"
                  f"USN: uuid:{sent >> 16:08x}-dead-beef-0000-{sent:012x}::{TYPE}\r\n\r\n")
        try:
            sender.sendto(notify.encode(), (GROUP, 1900))
            sent += 1
        except OSError:
            time.sleep(0.001)
        if sent % 100 == 0:
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
        if sent == 1:
            log("flooding")
    log(f"sent {sent} in {time.monotonic() - start:.1f} s")


threading.Thread(target=http_server, daemon=True).start()
if mode == "slow":
    ssdp_responder()
else:
    flood()
