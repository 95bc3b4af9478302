#include "common/messaging/LoopbackServer.h"

#include "base/Log.h"
#include "common/messaging/IBodyReceiver.h"
#include "common/messaging/IMessageHandler.h"
#include "common/messaging/IncomingRequest.h"
#include "common/messaging/OutgoingReply.h"
#include "common/messaging/RequestDispatcher.h"
#include "common/messaging/RequestPeer.h"
#include "platform/LoopbackPeer.h"
#include "platform/ParentProcess.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// An accept that keeps failing (out of descriptors, out of memory) is retried after a pause that
// doubles up to this, instead of spinning.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
// Requests read at the same time; each holds a descriptor.
constexpr size_t kMostWaitingRequests = 256;
// What the replies to peers that do not read may hold together.
constexpr size_t kMostHeldReplyBytes = 256 * 1024 * 1024;
// How often the listener looks for the replies its handler's thread hands back, while it has any.
constexpr std::chrono::milliseconds kHandedBackPoll{5};

// The rest of a message of `length` bytes whose first bytes, `head`, were read already, into a
// buffer of its own: the length, or -1 when the connection fails first.
int32_t ReceivePayloadInto(LoopbackSocket& connection, std::unique_ptr<uint8_t[]>& message,
    int32_t length, const std::vector<uint8_t>& head)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!buffer)
        return -1;
    if (!head.empty())
        std::memcpy(buffer.get(), head.data(), head.size());
    const auto headLength = static_cast<int64_t>(head.size());
    if (!ReceivePayload(connection, buffer.get() + headLength, length - headLength))
        return -1;
    message = std::move(buffer);
    return length;
}

// A stream listener takes at most this many queued connections at once before it tells them
// apart; each holds a descriptor until then.
constexpr size_t kMostPeersTakenAtOnce = 64;
// Strangers to a stream listener that come closer together than this are one burst.
constexpr std::chrono::milliseconds kStrangerBurstGap{1000};

// Whether the process served is still the one the listener was given: a parent that has ended is
// not, whoever has taken its id since. Asked after a peer was found held by that id, so that the
// id was still the parent's when the peer was found.
bool StillServed(const ListenerLimits& limits)
{
    return !limits.peerIsParent || ParentProcessId() == limits.peerProcess;
}

// What a listener that serves one process, or else one user, warns of a stranger.
std::string TextFor(const ListenerLimits& limits)
{
    if (limits.peerProcess > 0)
        return "LoopbackServer: closing a peer that is not process "
            + std::to_string(limits.peerProcess);
    return "LoopbackServer: closing a peer that is not of user "
        + std::to_string(limits.peerUser.value_or(0));
}

// The warning for the strangers a stream listener closes: the first of a burst is logged at once,
// and how many the burst held when it ends (no stranger for a while, the served peer found, the
// listener stopped), so that a flood of them costs two lines.
class StrangerWarning {
public:
    explicit StrangerWarning(const ListenerLimits& limits)
        : text_(TextFor(limits))
    { }
    ~StrangerWarning() { End(); }
    StrangerWarning(const StrangerWarning&) = delete;
    StrangerWarning& operator=(const StrangerWarning&) = delete;

    void Closed()
    {
        if (closed_++ == 0)
            Log(text_, LogLevel::Warning);
        last_ = std::chrono::steady_clock::now();
    }

    // How long the burst lasts without another stranger; negative when there is none.
    std::chrono::milliseconds Left() const
    {
        if (closed_ == 0)
            return std::chrono::milliseconds(-1);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            last_ + kStrangerBurstGap - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    void End()
    {
        if (closed_ > 1)
            Log(text_ + " (" + std::to_string(closed_) + " times)", LogLevel::Warning);
        closed_ = 0;
    }

private:
    const std::string text_;
    int64_t closed_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// While a burst of strangers lasts, waits for the next connection no longer than the burst, and
// ends it when none came.
void AwaitBurstEnd(SocketHandle listening, StrangerWarning& strangers)
{
    const std::chrono::milliseconds left = strangers.Left();
    if (left.count() < 0)
        return;
    std::vector<bool> ready;
    if (tcp::WaitReadable({listening}, ready, left) && !ready[0])
        strangers.End();
}

// The next connection, waiting for it, and those queued behind it, up to the most taken at once;
// none when the accept failed.
void TakeWaitingPeers(SocketHandle listening, std::vector<SocketHandle>& taken)
{
    taken.clear();
    std::vector<bool> ready;
    for (;;) {
        const SocketHandle peer = tcp::Accept(listening);
        if (peer == kNoSocket)
            return;
        taken.push_back(peer);
        if (taken.size() >= kMostPeersTakenAtOnce
            || !tcp::WaitReadable({listening}, ready, std::chrono::milliseconds(0)) || !ready[0])
            return;
    }
}

}  // namespace

LoopbackServer::LoopbackServer(int32_t mode, ListenerLimits limits)
    : mode_(mode)
    , limits_(std::move(limits))
    , requestBudget_(limits_.mostBufferedBytes)
{ }

LoopbackServer::~LoopbackServer()
{
    Stop(true);
}

bool LoopbackServer::Start(int port, IMessageHandler& handler)
{
    // Bound here rather than on the thread, so that the owner learns of a port already taken.
    if (!BindAndListen(port))
        return false;
    if (limits_.dispatchApart && mode_ == kRequestReplyMode) {
        dispatcher_ = std::make_unique<RequestDispatcher>(handler, limits_.peerTimeout);
        if (!dispatcher_->Start())
            return false;
    }
    try {
        return worker_.Start([this, &handler] { Run(handler); });
    } catch (const std::system_error&) {
        return false;
    }
}

void LoopbackServer::Stop(bool join)
{
    worker_.Signal().Stop();
    {
        std::lock_guard lock(mutex_);
        if (socket_.listening != kNoSocket)
            tcp::ShutdownBoth(socket_.listening);
        if (socket_.connection != kNoSocket)
            tcp::ShutdownBoth(socket_.connection);
    }
    if (!join)
        return;
    worker_.Stop();
    if (dispatcher_)
        dispatcher_->Stop();
}

void LoopbackServer::Run(IMessageHandler& handler)
{
    if (mode_ == kRequestReplyMode)
        ServeRequests(handler);
    else
        ServeStream(handler);
}

void LoopbackServer::Deliver(IMessageHandler& handler, const uint8_t* data, int32_t length,
    std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength)
{
    // No exception leaves the listener's threads; the message counts as unanswered.
    try {
        handler.HandleMessage(data, length, reply, replyLength);
    } catch (...) {
        Log("LoopbackServer: message handler failed", LogLevel::Error);
        if (reply)
            reply->reset();
    }
}

bool LoopbackServer::BindAndListen(int port)
{
    SocketHandle listening = tcp::Bind(port);
    if (listening == kNoSocket)
        return false;
    if (!tcp::Listen(listening)) {
        tcp::Close(listening);
        return false;
    }
    std::lock_guard lock(mutex_);
    socket_.listening = listening;
    return true;
}

void LoopbackServer::ServeRequests(IMessageHandler& handler)
{
    std::vector<std::unique_ptr<IncomingRequest>> requests;
    std::vector<std::unique_ptr<OutgoingReply>> replies;
    std::vector<SocketHandle> sockets;
    std::vector<SocketHandle> replySockets;
    std::vector<bool> ready;
    std::vector<bool> writable;
    // Where a process is given, the peers of any other are closed unanswered.
    LoopbackPeerOwner owner(limits_.peerProcess);
    StrangerWarning strangers(limits_);
    const auto serves = [&](SocketHandle peer) {
        if (limits_.peerProcess <= 0)
            return true;
        // Read after the accept: the peer's end is older than this read.
        if (owner.ReadAndTellPeerOf(peer) == true && StillServed(limits_))
            return true;
        strangers.Closed();
        return false;
    };
    auto pause = kFirstAcceptPause;
    while (IsRunning()) {
        sockets.assign(1, socket_.listening);
        replySockets.clear();
        auto wait = std::chrono::milliseconds(-1);
        const auto now = IncomingRequest::Clock::now();
        const auto shorten = [&](IncomingRequest::Clock::time_point deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(deadline - now, IncomingRequest::Clock::duration::zero()));
            if (wait.count() < 0 || left < wait)
                wait = left;
        };
        // A burst of strangers ends once none came for a while.
        if (const std::chrono::milliseconds burst = strangers.Left(); burst.count() == 0)
            strangers.End();
        else if (burst.count() > 0)
            shorten(now + burst);
        for (const auto& request : requests) {
            sockets.push_back(request->Connection().connection);
            shorten(request->Deadline());
        }
        if (dispatcher_) {
            for (std::unique_ptr<OutgoingReply>& reply : dispatcher_->TakeReplies())
                HoldReply(std::move(reply), replies);
            if (dispatcher_->Busy())
                shorten(now + kHandedBackPoll);
        }
        for (const auto& reply : replies) {
            replySockets.push_back(reply->Socket());
            shorten(reply->Deadline());
        }
        // A wait that fails (out of memory, more sockets than the descriptor limit) is retried
        // after the same pause as a failed accept.
        if (!tcp::WaitReady(sockets, replySockets, ready, writable, wait)) {
            if (!worker_.Signal().SleepFor(pause))
                return;
            pause = std::min(pause * 2, kLongestAcceptPause);
            continue;
        }
        if (ready[0]) {
            // Only a failing accept backs off; a full table makes room and goes on at once.
            if (!AcceptRequest(requests, serves)) {
                if (!worker_.Signal().SleepFor(pause))
                    return;
                pause = std::min(pause * 2, kLongestAcceptPause);
            } else {
                pause = kFirstAcceptPause;
            }
        }
        SendReplies(replies, writable);
        ReadRequests(requests, ready, handler, replies);
    }
}

void LoopbackServer::SendReplies(
    std::vector<std::unique_ptr<OutgoingReply>>& replies, const std::vector<bool>& writable)
{
    // The replies queued in this turn have no entry in writable yet; they go on next turn.
    std::vector<std::unique_ptr<OutgoingReply>> sending;
    sending.reserve(replies.size());
    const auto now = IncomingRequest::Clock::now();
    for (size_t index = 0; index < replies.size(); ++index) {
        std::unique_ptr<OutgoingReply>& reply = replies[index];
        OutgoingReply::State state = OutgoingReply::State::Sending;
        if (index < writable.size() && writable[index])
            state = reply->SendWaiting();
        if (state == OutgoingReply::State::Sending && !reply->Expired(now))
            sending.push_back(std::move(reply));
    }
    replies = std::move(sending);
}

bool LoopbackServer::AcceptRequest(std::vector<std::unique_ptr<IncomingRequest>>& requests,
    const std::function<bool(SocketHandle)>& serves)
{
    SocketHandle peer = tcp::Accept(socket_.listening);
    if (peer == kNoSocket)
        return false;
    if (!serves(peer)) {
        tcp::Close(peer);
        return true;
    }
    // Past the limit a peer makes room: the longest-waiting one that has sent nothing, else the
    // longest-waiting one. A crowd of idle peers costs a descriptor each, never a real request.
    if (requests.size() >= kMostWaitingRequests) {
        auto silent = std::find_if(requests.begin(), requests.end(),
            [](const std::unique_ptr<IncomingRequest>& request) { return !request->Started(); });
        requests.erase(silent != requests.end() ? silent : requests.begin());
    }
    requests.push_back(std::make_unique<IncomingRequest>(peer, limits_, requestBudget_));
    return true;
}

void LoopbackServer::ReadRequests(std::vector<std::unique_ptr<IncomingRequest>>& requests,
    const std::vector<bool>& ready, IMessageHandler& handler,
    std::vector<std::unique_ptr<OutgoingReply>>& replies)
{
    // The requests accepted in this turn have no entry in ready yet; they are read next turn.
    std::vector<std::unique_ptr<IncomingRequest>> waiting;
    waiting.reserve(requests.size());
    for (size_t index = 0; index < requests.size(); ++index) {
        std::unique_ptr<IncomingRequest>& request = requests[index];
        IncomingRequest::State state = IncomingRequest::State::Reading;
        if (index + 1 < ready.size() && ready[index + 1])
            state = request->ReadWaiting();
        // An answer before this one may have held the listener past this request's time, while
        // its bytes arrived: what has arrived is read before the time drops it.
        if (state == IncomingRequest::State::Reading
            && request->Expired(IncomingRequest::Clock::now()))
            state = request->ReadWaiting();
        if (state == IncomingRequest::State::Complete && IsRunning())
            Answer(std::move(request), handler, replies);
        else if (state == IncomingRequest::State::Reading
            && !request->Expired(IncomingRequest::Clock::now()))
            waiting.push_back(std::move(request));
    }
    requests = std::move(waiting);
}

void LoopbackServer::Answer(std::unique_ptr<IncomingRequest> request, IMessageHandler& handler,
    std::vector<std::unique_ptr<OutgoingReply>>& replies)
{
    if (request->Length() <= 0)
        return;
    if (dispatcher_) {
        // No exception leaves the listener thread; the request still takes its turn.
        try {
            handler.MessageArrived(request->Payload(), request->Length());
        } catch (...) {
            Log("LoopbackServer: arrival handler failed", LogLevel::Error);
        }
        dispatcher_->Queue(std::move(request));
        return;
    }
    std::unique_ptr<uint8_t[]> payload;
    int32_t replyLength = 0;
    {
        const RequestPeer::Scope peer(request->Connection().connection);
        Deliver(handler, request->Payload(), request->Length(), &payload, &replyLength);
    }
    if (!payload)
        return;
    // What fits goes out at once; the rest waits for the peer beside every other request, within
    // the reply's time limit. A request that has been read is answered rather than cut off by a
    // stop when its reply fits the connection's buffer.
    auto reply = std::make_unique<OutgoingReply>(
        std::move(request), std::move(payload), replyLength, limits_.peerTimeout);
    if (reply->SendWaiting() != OutgoingReply::State::Sending)
        return;
    HoldReply(std::move(reply), replies);
}

void LoopbackServer::HoldReply(
    std::unique_ptr<OutgoingReply> reply, std::vector<std::unique_ptr<OutgoingReply>>& replies)
{
    // Replies to peers that do not read are held within a budget: the oldest give way.
    size_t held = reply->Size();
    for (const auto& waiting : replies)
        held += waiting->Size();
    while (held > kMostHeldReplyBytes && !replies.empty()) {
        held -= replies.front()->Size();
        replies.erase(replies.begin());
    }
    replies.push_back(std::move(reply));
}

SocketHandle LoopbackServer::AcceptStreamPeer()
{
    const bool byProcess = limits_.peerProcess > 0;
    if (!byProcess && !limits_.peerUser)
        return tcp::Accept(socket_.listening);
    LoopbackPeerOwner owner(limits_.peerProcess);
    StrangerWarning strangers(limits_);
    std::vector<SocketHandle> taken;
    for (;;) {
        AwaitBurstEnd(socket_.listening, strangers);
        TakeWaitingPeers(socket_.listening, taken);
        if (taken.empty())
            return kNoSocket;
        // At most once for all the peers taken, when one of them is of the process's user: each
        // one's other end is older than that read.
        if (byProcess)
            owner.ReadProcessSocketsWhenNeeded();
        SocketHandle served = kNoSocket;
        for (const SocketHandle peer : taken) {
            // A peer whose owner cannot be told (one that closed its end at once) is no more the
            // expected one's than one that is shown to be another's.
            const bool ours
                = (!byProcess || (owner.HoldsPeerOf(peer) == true && StillServed(limits_)))
                && (!limits_.peerUser || LoopbackPeerUser(peer) == limits_.peerUser);
            if (ours && served == kNoSocket) {
                served = peer;
                continue;
            }
            if (!ours)
                strangers.Closed();
            tcp::Close(peer);
        }
        if (served != kNoSocket)
            return served;
    }
}

void LoopbackServer::ServeStream(IMessageHandler& handler)
{
    SocketHandle peer = AcceptStreamPeer();
    if (peer == kNoSocket) {
        Stop(false);
        return;
    }
    LoopbackSocket connection;
    connection.connection = peer;
    if (!Register(peer))
        return;
    std::unique_ptr<uint8_t[]> message;
    while (IsRunning()) {
        const int32_t length = bodyReceiver_ != nullptr
            ? ReceiveThroughBodyReceiver(connection, message)
            : ReceiveFramed(connection, message, limits_.maxMessageLength);
        if (length < 0)
            break;
        if (length > 0 && message)
            Deliver(handler, message.get(), length, nullptr, nullptr);
    }
    Unregister();
}

int32_t LoopbackServer::ReceiveThroughBodyReceiver(
    LoopbackSocket& connection, std::unique_ptr<uint8_t[]>& message)
{
    message.reset();
    const int32_t length = ReceiveFrameLength(connection, limits_.maxMessageLength);
    if (length <= 0)
        return length;
    const int32_t headLength = bodyReceiver_->HeadLength();
    if (headLength < 0 || headLength > length)
        return ReceivePayloadInto(connection, message, length, {});
    std::vector<uint8_t> head(static_cast<size_t>(headLength));
    if (!ReceivePayload(connection, head.data(), headLength))
        return -1;
    // No exception leaves the listener thread; a receiver that fails takes no body.
    uint8_t* body = nullptr;
    try {
        body = bodyReceiver_->BodyDestination(head.data(), length);
    } catch (...) {
        Log("LoopbackServer: body receiver failed", LogLevel::Error);
    }
    if (body == nullptr)
        return ReceivePayloadInto(connection, message, length, head);
    const bool complete = ReceivePayload(connection, body, length - headLength);
    try {
        bodyReceiver_->BodyReceived(head.data(), length, complete);
    } catch (...) {
        Log("LoopbackServer: body receiver failed", LogLevel::Error);
    }
    return complete ? length : -1;
}

bool LoopbackServer::Serving()
{
    std::lock_guard lock(mutex_);
    return socket_.connection != kNoSocket;
}

bool LoopbackServer::Register(SocketHandle peer)
{
    std::lock_guard lock(mutex_);
    if (!IsRunning())
        return false;
    socket_.connection = peer;
    return true;
}

void LoopbackServer::Unregister()
{
    std::lock_guard lock(mutex_);
    socket_.connection = kNoSocket;
}
