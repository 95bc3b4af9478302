# A hostile peer on the camera network, written from UPnP Device Architecture 1.1 (SSDP over UDP
# multicast, descriptions over HTTP/1.1) and nothing else. HOSTS is a comma-separated list of this
# namespace's addresses, the first one on the multicast interface. Modes:
#   slow HOSTS LOG    answers every M-SEARCH for one device on each host, from that host, whose
#                     description server sends one byte every 4 s: every other one in its status
#                     line, the others in a body of Content-Length 1000000
#   flood HOSTS LOG   sends NOTIFY ssdp:alive from the first host with a new UDN each time, 200,000
#                     of them at 4000 a second, each device's description served whole after
#                     150 ms, as by a busy device (a device that is no camera)
#   ports HOSTS LOG   on 120 ports of the first host: answers every M-SEARCH for one device on each
#                     port, its description served whole at once, and sends NOTIFY ssdp:alive of new
#                     UDNs at 60 a second across the ports, their descriptions sent a byte every 2 s
#   shadow HOSTS LOG  sends NOTIFY ssdp:alive of the camera's own UDN 20 times a second from the
#                     first host, across 20 ports, its description sent a byte every 4 s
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
PORTS = {"ports": 120, "shadow": 20}.get(mode, 1)
CAMERA_UDN = "uuid:00000000-0000-0000-0001-001A2B3C4D5E"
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
    if path in ("/d.xml", "/whole.xml"):
        if path == "/d.xml":
            time.sleep(0.15)
        else:
            log("serving whole")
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
    pause = 2 if path.startswith("/fast-trickle") else 4
    for byte in head + body:
        connection.sendall(bytes([byte]))
        time.sleep(pause)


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


def http_server(address, port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, port))
    server.listen(128)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def ssdp_responder():
    devices = []
    if mode == "ports":
        answerer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        answerer.bind((host, 0))
        for number in range(PORTS):
            devices.append((answerer, f"{host}:{HTTP_PORT + number}",
                            f"uuid:00000000-0000-0000-0002-0000000000{number:02x}", "/whole.xml"))
    else:
        for number, address in enumerate(hosts):
            answerer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            answerer.bind((address, 0))
            path = "/slow-body.xml" if number % 2 else "/slow-status.xml"
            devices.append((answerer, f"{address}:{HTTP_PORT}",
                            f"uuid:00000000-0000-0000-0001-0000000000{number:02x}", path))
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
                      f"LOCATION: http://{address}{path}\r\n"
                      "SERVER: Linux/6 UPnP/1.1 Hostile/1\r\n"
                      f"ST: {TYPE}\r\nUSN: {udn}::{TYPE}\r\n\r\n")
            answerer.sendto(answer.encode(), sender)


def announcer():
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(host))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, struct.pack("b", 2))
    return sender


def notify_alive(sender, udn, location):
    notify = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
              f"CACHE-CONTROL: max-age=1800\r\nLOCATION: {location}\r\nNT: {TYPE}\r\n"
              "NTS: ssdp:alive\r\nSERVER: Linux/6 UPnP/1.1 Hostile/1\r\n"
              f"USN: {udn}::{TYPE}\r\n\r\n")
    sender.sendto(notify.encode(), (GROUP, 1900))


# Announces without end, rate a second, the UDN and path of each number across the ports.
def announce(rate, udn_of, path):
    sender = announcer()
    number = 0
    start = time.monotonic()
    while True:
        location = f"http://{host}:{HTTP_PORT + number % PORTS}{path}"
        try:
            notify_alive(sender, udn_of(number), location)
        except OSError:
            pass
        number += 1
        ahead = number / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)


def flood():
    sender = announcer()
    rate, total = 4000, 200000
    start = time.monotonic()
    sent = 0
    while sent < total:
        try:
            notify_alive(sender, f"uuid:{sent >> 16:08x}-dead-beef-0000-{sent:012x}",
                         f"http://{host}:{HTTP_PORT}/d.xml")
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
    for port in range(HTTP_PORT, HTTP_PORT + PORTS):
        threading.Thread(target=http_server, args=(address, port), daemon=True).start()
if mode == "slow":
    ssdp_responder()
elif mode == "ports":
    threading.Thread(target=announce, daemon=True,
                     args=(60, lambda n: f"uuid:{n:08x}-0000-0000-0001-00000000beef",
                           "/fast-trickle.xml")).start()
    ssdp_responder()
elif mode == "shadow":
    log("listening")
    announce(20, lambda n: CAMERA_UDN, "/slow-body.xml")
else:
    flood()
