/*
 * Opens and closes the two handles, each reset to kNoSocket once closed, so a repeated close never
 * meets a stale descriptor number.
 */
#include "common/messaging/LoopbackSocket.h"

LoopbackSocket::~LoopbackSocket()
{
    CloseConnection();
    CloseListening();
}

bool LoopbackSocket::Connect(int port)
{
    CloseConnection();
    connection = tcp::Connect(port);
    return connection != kNoSocket;
}

bool LoopbackSocket::Connect(
    int port, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
{
    CloseConnection();
    connection = tcp::Connect(port, timeout, cancelled);
    return connection != kNoSocket;
}

int LoopbackSocket::Bind(int port)
{
    // Closed first because the old listener may hold this same port; a failed bind therefore
    // leaves none.
    CloseListening();
    listening = tcp::Bind(port);
    return listening != kNoSocket ? 0 : -1;
}

void LoopbackSocket::CloseConnection()
{
    if (connection == kNoSocket)
        return;
    tcp::ShutdownSend(connection);
    tcp::Close(connection);
    connection = kNoSocket;
}

void LoopbackSocket::CloseListening()
{
    // Also reached with kNoSocket, as on a first Bind.
    tcp::Close(listening);
    listening = kNoSocket;
}
