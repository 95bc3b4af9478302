#pragma once

#include "base/WorkerThread.h"
#include "common/messaging/BufferBudget.h"
#include "common/messaging/Framing.h"
#include "common/messaging/ListenerLimits.h"
#include "common/messaging/LoopbackSocket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IBodyReceiver;
class IMessageHandler;
class IncomingRequest;
class OutgoingReply;
class RequestDispatcher;

// Listener modes: one request and at most one reply per connection, or one kept connection
// that carries messages without replies.
inline constexpr int32_t kRequestReplyMode = 0;
inline constexpr int32_t kStreamingMode = 1;

// The listener thread behind a MessagePort. Mode 0 reads every request/reply connection at once,
// so that no peer's silence or slowness delays another's request, and hands the requests to the
// handler one at a time; any other mode serves one streaming peer and then ends.
class LoopbackServer {
public:
    LoopbackServer(int32_t mode, ListenerLimits limits);
    // Stops and joins the thread, then closes what is left of the sockets.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // A streaming listener started after this receives the bodies the receiver places straight
    // into its memory (null: none). The receiver outlives the listener.
    void SetBodyReceiver(IBodyReceiver* receiver) { bodyReceiver_ = receiver; }

    // Binds the port and starts the listener thread on it; false when the port cannot be bound
    // or listened on, or the thread could not be started.
    bool Start(int port, IMessageHandler& handler);

    // Clears the running flag and wakes a blocked accept or receive; with join, waits for the
    // thread to end. Handles are only shut down here and closed by their owner once nobody can be
    // blocked on them any more, so a descriptor number is never closed while still in use.
    void Stop(bool join);

    // Whether a streaming listener is serving its peer now.
    bool Serving();

    // Hands a message to the handler; no exception leaves the call.
    static void Deliver(IMessageHandler& handler, const uint8_t* data, int32_t length,
        std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength);

private:
    void Run(IMessageHandler& handler);
    void ServeRequests(IMessageHandler& handler);
    // Reads what has arrived on the waiting requests, answers the complete ones and drops the
    // failed ones and those still incomplete past their time.
    void ReadRequests(std::vector<std::unique_ptr<IncomingRequest>>& requests,
        const std::vector<bool>& ready, IMessageHandler& handler,
        std::vector<std::unique_ptr<OutgoingReply>>& replies);
    // Sends on to the peers that have made room, and drops the replies that are out, failed or
    // past their time.
    void SendReplies(
        std::vector<std::unique_ptr<OutgoingReply>>& replies, const std::vector<bool>& writable);
    // False when the accept itself failed. A peer the listener does not serve is closed.
    bool AcceptRequest(std::vector<std::unique_ptr<IncomingRequest>>& requests,
        const std::function<bool(SocketHandle)>& serves);
    void Answer(std::unique_ptr<IncomingRequest> request, IMessageHandler& handler,
        std::vector<std::unique_ptr<OutgoingReply>>& replies);
    void ServeStream(IMessageHandler& handler);
    // Reads one message as ReceiveFramed does, except that a body the receiver places goes
    // straight into its memory, and the message then stays empty.
    int32_t ReceiveThroughBodyReceiver(
        LoopbackSocket& connection, std::unique_ptr<uint8_t[]>& message);
    // The next peer that the stream may serve: a peer of another process or user than the one
    // served is closed, with one warning for a burst of them. -1 when the accept failed.
    SocketHandle AcceptStreamPeer();
    // Keeps a reply the peer has no room for yet, within the budget of held replies.
    static void HoldReply(
        std::unique_ptr<OutgoingReply> reply, std::vector<std::unique_ptr<OutgoingReply>>& replies);
    bool BindAndListen(int port);
    bool Register(SocketHandle peer);
    void Unregister();
    bool IsRunning() const { return worker_.Signal().IsRunning(); }

    const int32_t mode_;
    const ListenerLimits limits_;
    // What the requests still arriving buffer together; only the listener thread uses it.
    BufferBudget requestBudget_;
    // The handler's own thread, where the limits ask for one.
    std::unique_ptr<RequestDispatcher> dispatcher_;
    // Guards the socket handles, which Stop shuts down from another thread.
    std::mutex mutex_;
    LoopbackSocket socket_;
    IBodyReceiver* bodyReceiver_ = nullptr;
    WorkerThread worker_;
};
