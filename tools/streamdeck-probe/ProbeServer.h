#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the Stream Deck application's side of the plug-in connection: a plain WebSocket
// server (RFC 6455) on 127.0.0.1 that takes one plug-in connection at a time, records every frame
// it receives and sends, closes or resets on request. Its own thread runs the server; every call
// may come from any other thread.
class ProbeServer {
public:
    struct Frame {
        bool text = true;
        std::string payload;
    };

    ProbeServer();
    ~ProbeServer();
    ProbeServer(const ProbeServer&) = delete;
    ProbeServer& operator=(const ProbeServer&) = delete;

    // Called on the server's thread for every frame received, before it is recorded.
    void SetFrameHandler(std::function<void(const Frame&)> handler);

    // Listens on the port until the next connection has opened (or StopListening); false when the
    // port cannot be bound.
    bool Listen(uint16_t port);
    void StopListening();

    // The open connection's frames and end. Send and Close do nothing without a connection.
    bool Send(const std::string& payload, bool text = true);
    // The closing handshake with status 1000; true once the connection has ended.
    bool Close(std::chrono::milliseconds wait);
    // Ends the connection with a TCP reset, no closing handshake.
    void Drop();
    // Stops reading the open connection's frames, so that what the program sends backs up, and
    // starts again.
    void PauseReading();
    void ResumeReading();

    bool WaitConnected(std::chrono::milliseconds wait);
    bool WaitDisconnected(std::chrono::milliseconds wait);
    // Waits until this many frames have arrived in all, over every connection.
    bool WaitFrames(size_t count, std::chrono::milliseconds wait);

    std::vector<Frame> Frames() const;
    int Connections() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
