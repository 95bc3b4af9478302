#pragma once

#include "platform/TcpSocket.h"

// Another process's listener on a port, held while the object lives: whatever tries to listen on
// that port meanwhile finds it taken.
class TakenPort {
public:
    explicit TakenPort(int port)
        : socket_(tcp::Bind(port))
    {
        if (socket_ != kNoSocket && !tcp::Listen(socket_)) {
            tcp::Close(socket_);
            socket_ = kNoSocket;
        }
    }
    ~TakenPort() { tcp::Close(socket_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    // Whether the port could be taken at all.
    bool Held() const { return socket_ != kNoSocket; }

private:
    SocketHandle socket_;
};
