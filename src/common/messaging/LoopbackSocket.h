#pragma once

#include "platform/TcpSocket.h"

// The two socket handles of one channel end on 127.0.0.1: the connection (a client's connected
// socket, or the peer a listener accepted) and the listening socket. A closed handle holds -1.
// Owned by exactly one connection or listener and used by one thread at a time.
struct LoopbackSocket {
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Replaces an open connection with a new one to the port. False when nobody listens there;
    // the connection is then -1.
    bool Connect(int port);
    // The same within a time-out, given up when `cancelled` turns true.
    bool Connect(int port, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled);

    // Binds a new listening socket to the port: 0 on success, -1 when the port is taken or
    // invalid (the listening handle is then -1).
    int Bind(int port);

    // Shuts the connection down (send direction) and closes it.
    void CloseConnection();
    void CloseListening();

    SocketHandle connection = kNoSocket;
    SocketHandle listening = kNoSocket;
};
