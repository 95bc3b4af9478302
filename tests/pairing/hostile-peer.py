# A hostile peer on the camera network, written from UPnP Device Architecture 1.1 (SSDP over UDP
# multicast, descriptions over HTTP/1.1) and nothing else. HOSTS is a comma-separated list of this
# namespace's addresses, the first one on the multicast interface. Modes:
#   slow HOSTS LOG   answers every M-SEARCH for one device on each host, from that host, whose
#                    description server sends one byte every 4 s: every other one in its status
#                    line, the others in a body of Content-Length 1000000
#   flood HOSTS LOG  sends NOTIFY ssdp:alive from the first host with a new UDN each time, 200,000
#                    of them at 4000 a second, each device's description served whole after 150 ms,
#                    as by a busy device (a device that is no camera)
import socket
import struct
import sys
import threading
import time

mode, hosts, log_path = sys.argv[1:4]
hosts = hosts.split(",")
host = hosts[0]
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
        time.sleep(0.15)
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


def http_server(address):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, HTTP_PORT))
    server.listen(128)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def ssdp_responder():
    devices = []
    for number, address in enumerate(hosts):
        answerer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        answerer.bind((address, 0))
        path = "/slow-body.xml" if number % 2 else "/slow-status.xml"
        devices.append((answerer, address, f"uuid:00000000-0000-0000-0001-0000000000{number:02x}",
                        path))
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
        for answerer, address, udn, path in devices:
            answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                      f"LOCATION: http://{address}:{HTTP_PORT}{path}\r\n"
                      "SERVER: Linux/6 UPnP/1.1 Hostile/1\r\n"
                      f"ST: {TYPE}\r\nUSN: {udn}::{TYPE}\r\n\r\n")
            answerer.sendto(answer.encode(), sender)


def flood():
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(host))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, struct.pack("b", 2))
    rate, total = 4000, 200000
    start = time.monotonic()
    sent = 0
    while sent < total:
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


for address in hosts:
    threading.Thread(target=http_server, args=(address,), daemon=True).start()
if mode == "slow":
    ssdp_responder()
else:
    flood()
