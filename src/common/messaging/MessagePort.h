#pragma once

#include "common/messaging/IMessageHandler.h"
#include "common/messaging/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class IBodyReceiver;
struct LoopbackSocket;

// Receives each message of a listening MessagePort, with the user pointer given to Listen.
using MessageHandlerFunction = void (*)(const uint8_t* data, int32_t length,
    std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void* user);

// Sees each request of a listening MessagePort as soon as it has arrived, on the listener's own
// thread, while the handler may still be busy with an earlier one.
using MessageArrivalFunction = void (*)(const uint8_t* data, int32_t length, void* user);

// One named channel end. As a sender it reaches the listener of the target channel, with one
// connection per request and its reply (Request) or over one kept connection without replies
// (Send). As a listener it serves its listen channel on a thread of its own and hands every
// message to the handler. Channel names become ports through the process's ChannelRegistry.
class MessagePort final : public IMessageHandler {
public:
    MessagePort();
    ~MessagePort();
    MessagePort(const MessagePort&) = delete;
    MessagePort& operator=(const MessagePort&) = delete;

    void SetTargetName(std::string name) { targetName_ = std::move(name); }
    const std::string& TargetName() const { return targetName_; }
    void SetListenName(std::string name) { listenName_ = std::move(name); }
    const std::string& ListenName() const { return listenName_; }

    // Limits of the next Listen and of the replies Request reads.
    void SetMaxMessageLength(int32_t length) { limits_.maxMessageLength = length; }
    void SetPeerTimeout(std::chrono::milliseconds timeout) { limits_.peerTimeout = timeout; }
    // A listener serves only peers shown to be of this process (0: any); one whose owner the
    // system cannot tell is closed too, and a request/reply peer of another process is closed
    // unanswered.
    void SetPeerProcess(int32_t pid) { limits_.peerProcess = pid; }
    // The same for this process's parent, as taken at start (ParentProcessId), and only while it
    // is: once it has ended no peer is served, whatever process takes its id.
    void SetPeerParent(int32_t pid)
    {
        limits_.peerProcess = pid;
        limits_.peerIsParent = true;
    }
    // A streaming listener serves only a peer shown to be of a process of this user; one whose
    // user the system cannot tell is closed too.
    void SetPeerUser(uint32_t user) { limits_.peerUser = user; }
    // Whether a streaming listener is serving its peer now.
    bool Serving() const;
    // A Request reaches only a listener shown to be of this process (0: any): it waits until the
    // listener has taken the connection and fails unsent when another process took it, or when
    // the system cannot tell whose it is by the end of the Request's time.
    void SetTargetProcess(int32_t pid) { targetProcess_ = pid; }
    // A request longer than plainLength must show from its first bytes that its kind may be
    // (largeAllowed), else it is dropped unread.
    void SetPlainMessageLength(
        int32_t plainLength, std::function<bool(const uint8_t* head, size_t size)> largeAllowed)
    {
        limits_.plainMessageLength = plainLength;
        limits_.largeAllowed = std::move(largeAllowed);
    }
    // What the requests still arriving may buffer together (ListenerLimits); 0: no such budget.
    void SetMostBufferedBytes(size_t bytes) { limits_.mostBufferedBytes = bytes; }
    // The next Listen runs the handler on a thread apart and shows each request to the arrival
    // function first (request/reply mode).
    void SetArrivalHandler(MessageArrivalFunction arrival)
    {
        arrival_ = arrival;
        limits_.dispatchApart = arrival != nullptr;
    }

    // How long one Request may take in all (connect, send and reply) before it gives up and fails,
    // however the peer spreads its bytes; generous, so that only a hang ends this way.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{30000};
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

    // Send time-out of the kept connection, for the connections made after this: a Send that the
    // peer makes no room for this long fails, and the connection with it. None by default.
    void SetSendTimeout(std::chrono::milliseconds timeout) { sendTimeout_ = timeout; }
    // How long the kept connection's connect may wait for a listener that does not take it (its
    // queue full). None by default.
    void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    // The kept connection reaches only a listener of a process of this user (none: any). A port
    // that another user listens on is not connected to, and one whose listener turns out to be
    // another user's is closed before anything is sent; either way the target name is released
    // from the registry, so that the port found taken is not handed out for it again. One whose
    // user the system cannot tell is closed too.
    void SetListenerUser(std::optional<uint32_t> user) { listenerUser_ = user; }
    // Wakes a Send blocked on the kept connection (or on its connect, when that has a time-out)
    // and every Request waiting for its reply; may come from any thread. Those calls fail, and so
    // does every later Send; a later Request still sends its message but fails instead of waiting
    // for the reply.
    void Interrupt();
    bool Interrupted();

    // Calls the handler function, when one is set, with the user pointer.
    void HandleMessage(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength) override;
    void MessageArrived(const uint8_t* data, int32_t length) override;

    // Sends one message on a connection of its own. With reply pointers it waits for one reply
    // and succeeds when a non-empty one came (the reply is handed over); without them it
    // succeeds once the message is sent. Logs nothing; callers log their own failure.
    bool Request(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply = nullptr,
        int32_t* replyLength = nullptr);

    // Sends one message over the kept connection, connecting on first use. Once a send has failed
    // every later Send fails too; the owner replaces the MessagePort to reconnect.
    bool Send(const uint8_t* data, int32_t length);
    // The same for a message that lies in two parts (a short head and a body), sent without
    // joining them first.
    bool Send(const uint8_t* head, int32_t headLength, const uint8_t* body, int64_t bodyLength);

    // A streaming Listen after this receives the message bodies the receiver places straight into
    // its memory (see IBodyReceiver); null for none. The receiver outlives the listener.
    void SetBodyReceiver(IBodyReceiver* receiver) { bodyReceiver_ = receiver; }

    // Serves the listen channel in the mode (kRequestReplyMode or streaming), replacing an
    // earlier listener of this port. False when the channel's port cannot be listened on (taken
    // by another listener); the port then does not listen.
    bool Listen(int32_t mode, void* user, MessageHandlerFunction handler);

    // Stops and joins the listener; nothing when not listening.
    void StopListening();

private:
    // Connects the kept connection on first use; false when nobody listens on the target.
    bool Connected();
    // Whether a listener of another user than the listener user's listens on the port; releases
    // the target name when one does.
    bool ListenedByAnotherUser(int port);
    // Whether the listener at the other end of the connection to the port is of the listener
    // user's; releases the target name when it is shown to be another's.
    bool ReachesListenerUser(SocketHandle connection, int port);
    // Releases the target name when it still has the port.
    void GiveUpPort(int port);

    std::string targetName_;
    std::string listenName_;
    std::unique_ptr<LoopbackSocket> persistent_;
    std::chrono::milliseconds sendTimeout_{0};
    std::chrono::milliseconds connectTimeout_{0};
    std::optional<uint32_t> listenerUser_;
    // Guards what Interrupt touches: a second handle of the kept connection, so that a shutdown
    // never meets a descriptor number that a failed send has closed and the system reused.
    std::mutex interruptMutex_;
    SocketHandle wakeHandle_ = kNoSocket;
    // The same for the connections of the Requests in flight.
    std::vector<SocketHandle> requestWakeHandles_;
    // Set under interruptMutex_; read without it by a connect that waits.
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<LoopbackServer> listener_;
    void* user_ = nullptr;
    MessageHandlerFunction handler_ = nullptr;
    IBodyReceiver* bodyReceiver_ = nullptr;
    MessageArrivalFunction arrival_ = nullptr;
    ListenerLimits limits_;
    std::chrono::milliseconds replyTimeout_ = kDefaultReplyTimeout;
    int32_t targetProcess_ = 0;
};

// How owners drop a channel object.
void DeleteMessagePort(MessagePort* port);
