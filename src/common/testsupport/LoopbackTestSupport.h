#pragma once

#include "common/messaging/ChannelRegistry.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Tests run in parallel processes: each takes a port the system has just handed out instead of
// a fixed one, and a channel name of its own for it.
inline int FreePort()
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(socket);
    return ntohs(address.sin_port);
}

inline std::string TestChannel(int port)
{
    std::string name = "test.channel." + std::to_string(port);
    ChannelRegistry::Instance().Assign(name, port);
    return name;
}

// Connects as soon as a listener thread has started listening on the port.
inline SocketHandle ConnectWhenListening(int port)
{
    for (int attempt = 0; attempt < 5000; ++attempt) {
        SocketHandle socket = tcp::Connect(port);
        if (socket != kNoSocket)
            return socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kNoSocket;
}

// Returns once a listener holds the port, without connecting to it (a streaming listener serves
// only its first peer).
inline void WaitUntilBound(int port)
{
    for (int attempt = 0; attempt < 5000; ++attempt) {
        SocketHandle probe = tcp::Bind(port);
        if (probe == kNoSocket)
            return;
        tcp::Close(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline std::vector<uint8_t> Header(int32_t length)
{
    auto word = static_cast<uint32_t>(length);
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
        static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
}

inline std::vector<uint8_t> Frame(const std::string& payload)
{
    std::vector<uint8_t> bytes(4 + payload.size());
    std::vector<uint8_t> header = Header(static_cast<int32_t>(payload.size()));
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return bytes;
}

// Everything the peer sends until it closes the connection.
inline std::vector<uint8_t> ReadToEnd(SocketHandle socket)
{
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        int64_t received = tcp::Receive(socket, buffer, sizeof buffer);
        if (received <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + received);
    }
}

// Sends the bytes on the connection and waits up to 10 s for the listener to close it, unread
// data and all: true when it did (the end or a reset), false when the send failed or the
// connection stayed open.
inline bool SentAndClosedByListener(SocketHandle socket, const std::vector<uint8_t>& bytes)
{
    if (socket == kNoSocket || !tcp::SetTimeouts(socket, std::chrono::seconds(10))
        || !tcp::SendAll(socket, bytes.data(), bytes.size()))
        return false;
    char byte = 0;
    const ssize_t received = ::recv(socket, &byte, 1, 0);
    return received == 0 || (received < 0 && errno == ECONNRESET);
}
