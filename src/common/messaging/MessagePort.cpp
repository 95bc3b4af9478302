#include "common/messaging/MessagePort.h"

#include "base/Log.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/Framing.h"
#include "common/messaging/LoopbackSocket.h"
#include "platform/LoopbackPeer.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// How often a Request looks whether its listener has taken the connection: at once, then less
// and less often.
constexpr std::chrono::milliseconds kFirstTakeProbe{1};
constexpr std::chrono::milliseconds kLongestTakeProbe{20};

// Whether the process took the connection. The listener's end has an owner only once it has been
// accepted, so this waits for that. False when another process took it, when the listener closed
// it or spoke first (the process expected waits for the request), and when the system cannot tell
// by the deadline or the port is interrupted meanwhile.
bool TakenByProcess(SocketHandle connection, int32_t pid, tcp::Deadline deadline,
    const std::atomic<bool>& interrupted)
{
    LoopbackPeerOwner owner(pid);
    std::vector<bool> ready;
    auto pause = kFirstTakeProbe;
    while (!interrupted.load()) {
        const std::optional<bool> holds = owner.ReadAndTellPeerOf(connection);
        if (holds)
            return *holds;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !tcp::WaitReadable({connection}, ready, std::min(pause, left))
            || ready[0])
            return false;
        pause = std::min(pause * 2, kLongestTakeProbe);
    }
    return false;
}

}  // namespace

MessagePort::MessagePort() = default;

MessagePort::~MessagePort()
{
    StopListening();
    tcp::Close(wakeHandle_);
}

void MessagePort::Interrupt()
{
    const std::lock_guard lock(interruptMutex_);
    interrupted_ = true;
    if (wakeHandle_ != kNoSocket)
        tcp::ShutdownBoth(wakeHandle_);
    for (const SocketHandle handle : requestWakeHandles_)
        tcp::ShutdownBoth(handle);
}

bool MessagePort::Interrupted()
{
    const std::lock_guard lock(interruptMutex_);
    return interrupted_;
}

void MessagePort::HandleMessage(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength)
{
    if (handler_)
        handler_(data, length, reply, replyLength, user_);
}

void MessagePort::MessageArrived(const uint8_t* data, int32_t length)
{
    if (arrival_)
        arrival_(data, length, user_);
}

bool MessagePort::Request(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength)
{
    // One bound for the whole exchange: a connect that the system queues on a listener that never
    // serves it, a peer that reads slowly, and a reply that trickles in a byte at a time all end
    // within it.
    const tcp::Deadline deadline = std::chrono::steady_clock::now() + replyTimeout_;
    LoopbackSocket connection;
    static const std::atomic<bool> kNeverCancelled{false};
    if (!connection.Connect(
            ChannelRegistry::Instance().Lookup(targetName_), replyTimeout_, kNeverCancelled))
        return false;
    if (targetProcess_ > 0
        && !TakenByProcess(connection.connection, targetProcess_, deadline, interrupted_))
        return false;
    if (SendFramed(connection, data, length, deadline) != length)
        return false;
    if (!reply)
        return true;
    SocketHandle wake = kNoSocket;
    {
        const std::lock_guard lock(interruptMutex_);
        if (interrupted_)
            return false;
        wake = tcp::Duplicate(connection.connection);
        if (wake != kNoSocket)
            requestWakeHandles_.push_back(wake);
    }
    int32_t received = ReceiveFramed(connection, *reply, limits_.maxMessageLength, deadline);
    {
        const std::lock_guard lock(interruptMutex_);
        if (wake != kNoSocket) {
            std::erase(requestWakeHandles_, wake);
            tcp::Close(wake);
        }
    }
    if (replyLength)
        *replyLength = received;
    return received > 0;
}

bool MessagePort::Send(const uint8_t* data, int32_t length)
{
    return Connected() && SendFramed(*persistent_, data, length) == length;
}

bool MessagePort::Send(
    const uint8_t* head, int32_t headLength, const uint8_t* body, int64_t bodyLength)
{
    return Connected()
        && SendFramed(*persistent_, head, headLength, body, bodyLength)
        == int64_t{headLength} + bodyLength;
}

bool MessagePort::Connected()
{
    if (persistent_)
        return true;
    {
        const std::lock_guard lock(interruptMutex_);
        if (interrupted_)
            return false;
    }
    auto connection = std::make_unique<LoopbackSocket>();
    const int port = ChannelRegistry::Instance().Lookup(targetName_);
    // Asked before the connect: a listener that keeps its accept queue full never lets the
    // connect through to be asked after it.
    if (listenerUser_ && ListenedByAnotherUser(port))
        return false;
    const bool connected = connectTimeout_.count() > 0
        ? connection->Connect(port, connectTimeout_, interrupted_)
        : connection->Connect(port);
    if (!connected || (listenerUser_ && !ReachesListenerUser(connection->connection, port)))
        return false;
    if (sendTimeout_.count() > 0)
        tcp::SetSendTimeout(connection->connection, sendTimeout_);
    const std::lock_guard lock(interruptMutex_);
    if (interrupted_)
        return false;
    wakeHandle_ = tcp::Duplicate(connection->connection);
    persistent_ = std::move(connection);
    return true;
}

bool MessagePort::ListenedByAnotherUser(int port)
{
    const std::optional<std::vector<uint32_t>> users = LoopbackListenerUsers(port);
    if (!users || std::all_of(users->begin(), users->end(), [this](uint32_t user) {
            return user == *listenerUser_;
        }))
        return false;
    GiveUpPort(port);
    return true;
}

bool MessagePort::ReachesListenerUser(SocketHandle connection, int port)
{
    const std::optional<uint32_t> user = LoopbackPeerUser(connection);
    if (user == listenerUser_)
        return true;
    if (user)
        GiveUpPort(port);
    return false;
}

void MessagePort::GiveUpPort(int port)
{
    // Another user's listener holds the port; the name's next registration gets a fresh one.
    if (ChannelRegistry::Instance().Lookup(targetName_) != port)
        return;
    Log("MessagePort: port " + std::to_string(port) + " of " + targetName_
            + " is held by another user; it is given up",
        LogLevel::Warning);
    ChannelRegistry::Instance().Release(targetName_);
}

bool MessagePort::Listen(int32_t mode, void* user, MessageHandlerFunction handler)
{
    StopListening();
    user_ = user;
    handler_ = handler;
    listener_ = std::make_unique<LoopbackServer>(mode, limits_);
    if (mode != kRequestReplyMode) {
        listener_->SetBodyReceiver(bodyReceiver_);
    }
    if (listener_->Start(ChannelRegistry::Instance().Lookup(listenName_), *this))
        return true;
    listener_.reset();
    return false;
}

bool MessagePort::Serving() const
{
    return listener_ && listener_->Serving();
}

void MessagePort::StopListening()
{
    listener_.reset();
}

void DeleteMessagePort(MessagePort* port)
{
    delete port;
}
