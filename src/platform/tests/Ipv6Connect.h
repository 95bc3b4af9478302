#pragma once

#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Connects to an IPv4 loopback listener from a socket of the IPv6 family, through the listener's
// IPv4-mapped address ::ffff:127.0.0.1; kNoSocket when that fails.
inline SocketHandle ConnectFromIpv6(int port)
{
    const SocketHandle socket = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
    if (socket != kNoSocket
        && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return kNoSocket;
    }
    return socket;
}
