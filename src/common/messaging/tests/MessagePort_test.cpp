#include "common/messaging/MessagePort.h"

#include "common/messaging/Framing.h"
#include "common/messaging/IBodyReceiver.h"
#include "common/messaging/LoopbackSocket.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/tests/ChildProcess.h"
#include "platform/tests/Ipv6Connect.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records what a listener hands over and answers "re:" and the message, or nothing when told so.
struct Recorder {
    void Add(const uint8_t* data, int32_t length)
    {
        std::lock_guard lock(mutex);
        messages.emplace_back(data, data + length);
        changed.notify_all();
    }

    // Waits until count messages have arrived or the wait gives up.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return messages.size() >= count; });
    }

    std::vector<std::string> Messages()
    {
        std::lock_guard lock(mutex);
        return messages;
    }

    static void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        auto recorder = static_cast<Recorder*>(user);
        recorder->Add(data, length);
        if (!reply || !recorder->replies)
            return;
        std::string text = "re:" + std::string(data, data + length);
        *reply = std::make_unique<uint8_t[]>(text.size());
        std::copy(text.begin(), text.end(), reply->get());
        *replyLength = static_cast<int32_t>(text.size());
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    bool replies = true;
};

class MessagePortTest : public testing::Test {
protected:
    MessagePortTest()
        : port_(FreePort())
        , channel_(TestChannel(port_))
    {
        listener_.SetListenName(channel_);
        sender_.SetTargetName(channel_);
    }

    void Listen(int32_t mode)
    {
        EXPECT_TRUE(listener_.Listen(mode, &recorder_, &Recorder::Handle));
    }

    // Returns once the request/reply listener answers.
    void WaitUntilServing()
    {
        SocketHandle probe = ConnectWhenListening(port_);
        ASSERT_NE(probe, kNoSocket);
        tcp::Close(probe);
    }

    std::string Request(MessagePort& port, const std::string& text)
    {
        std::unique_ptr<uint8_t[]> reply;
        int32_t replyLength = 0;
        if (!port.Request(reinterpret_cast<const uint8_t*>(text.data()),
                static_cast<int32_t>(text.size()), &reply, &replyLength))
            return "<none>";
        return std::string(reply.get(), reply.get() + replyLength);
    }

    bool Send(const std::string& text)
    {
        return sender_.Send(
            reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    }

    // Sends until the streaming listener has taken the connection.
    bool SendWhenListening(const std::string& text)
    {
        for (int attempt = 0; attempt < 5000; ++attempt) {
            if (Send(text))
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    int port_;
    std::string channel_;
    Recorder recorder_;
    MessagePort listener_;
    MessagePort sender_;
};

TEST_F(MessagePortTest, RequestGetsTheHandlersReply)
{
    Listen(kRequestReplyMode);
    WaitUntilServing();
    EXPECT_EQ(Request(sender_, "hello"), "re:hello");
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"hello"});
}

TEST_F(MessagePortTest, RequestsFromTwoThreadsAreBothAnswered)
{
    Listen(kRequestReplyMode);
    WaitUntilServing();
    std::string replies[2];
    std::thread other([&] {
        MessagePort port;
        port.SetTargetName(channel_);
        replies[0] = Request(port, "one");
    });
    replies[1] = Request(sender_, "two");
    other.join();
    EXPECT_EQ(replies[0], "re:one");
    EXPECT_EQ(replies[1], "re:two");
}

TEST_F(MessagePortTest, RequestWithoutReplyPointersSucceedsOnceSent)
{
    Listen(kRequestReplyMode);
    WaitUntilServing();
    const uint8_t message[] = {'x'};
    EXPECT_TRUE(sender_.Request(message, 1));
    EXPECT_TRUE(recorder_.WaitFor(1));
}

TEST_F(MessagePortTest, RequestWithoutReplyFromTheHandlerFails)
{
    recorder_.replies = false;
    Listen(kRequestReplyMode);
    WaitUntilServing();
    EXPECT_EQ(Request(sender_, "hello"), "<none>");
    EXPECT_EQ(recorder_.Messages().size(), 1u);
}

TEST_F(MessagePortTest, RequestToAnUnknownNameOrAPortWithoutListenerFails)
{
    MessagePort unknown;
    unknown.SetTargetName("test.channel.unknown");
    EXPECT_EQ(Request(unknown, "hello"), "<none>");
    EXPECT_EQ(Request(sender_, "hello"), "<none>");
    EXPECT_FALSE(Send("hello"));
}

TEST_F(MessagePortTest, RequestToAListenerThatNeverAnswersFailsAfterTheReplyTimeout)
{
    // The system completes the connect, but nobody ever accepts or reads it.
    SocketHandle listening = tcp::Bind(port_);
    ASSERT_NE(listening, kNoSocket);
    ASSERT_TRUE(tcp::Listen(listening));
    sender_.SetReplyTimeout(50ms);
    EXPECT_EQ(Request(sender_, "hello"), "<none>");
    tcp::Close(listening);
}

TEST_F(MessagePortTest, RequestToAStreamingListenerBusyWithItsPeerFails)
{
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("frame"));
    ASSERT_TRUE(recorder_.WaitFor(1));
    MessagePort requester;
    requester.SetTargetName(channel_);
    requester.SetReplyTimeout(50ms);
    EXPECT_EQ(Request(requester, "hello"), "<none>");
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"frame"});
}

// How a misbehaving peer answers the one request it takes.
enum class Answer { kNothing, kTrickle, kLyingLength };

struct SlowPeerCase {
    const char* name;
    Answer answer;
};

// A raw peer on a port of its own that reads one request and then answers as told, until it is
// dropped or has spent three of the requester's bounds on it.
class SlowPeer {
public:
    static constexpr std::chrono::milliseconds kBound = 3s;

    SlowPeer(int port, Answer answer)
        : listening_(tcp::Bind(port))
    {
        EXPECT_TRUE(tcp::Listen(listening_));
        thread_ = std::thread([this, answer] { Serve(answer); });
    }

    ~SlowPeer()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        tcp::ShutdownBoth(listening_);
        thread_.join();
        tcp::Close(listening_);
    }

private:
    void Serve(Answer answer)
    {
        const SocketHandle peer = tcp::Accept(listening_);
        if (peer == kNoSocket)
            return;
        const auto giveUp = std::chrono::steady_clock::now() + 3 * kBound;
        int32_t length = 0;
        if (::recv(peer, &length, sizeof length, MSG_WAITALL) == sizeof length && length > 0) {
            std::vector<uint8_t> request(static_cast<size_t>(length));
            ::recv(peer, request.data(), request.size(), MSG_WAITALL);
        }
        // A reply that announces 64 bytes.
        const std::vector<uint8_t> reply = Frame(std::string(64, 'r'));
        switch (answer) {
        case Answer::kNothing:
            WaitUntil(giveUp);
            break;
        case Answer::kTrickle:
            for (size_t sent = 0; sent < reply.size() && std::chrono::steady_clock::now() < giveUp;
                 ++sent) {
                if (WaitUntil(std::chrono::steady_clock::now() + kBound - 1s))
                    break;
                tcp::SendAll(peer, reply.data() + sent, 1);
            }
            break;
        case Answer::kLyingLength:
            tcp::SendAll(peer, reply.data(), 10);
            WaitUntil(giveUp);
            break;
        }
        tcp::Close(peer);
    }

    // True once the peer is dropped.
    bool WaitUntil(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [this] { return stopped_; });
    }

    SocketHandle listening_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::thread thread_;
};

class MessagePortSlowPeerTest : public MessagePortTest,
                                public testing::WithParamInterface<SlowPeerCase> { };

TEST_P(MessagePortSlowPeerTest, RequestEndsWithinItsBoundAndTheNextOneIsServed)
{
    const int slowPort = FreePort();
    const std::string slowChannel = TestChannel(slowPort);
    SlowPeer peer(slowPort, GetParam().answer);
    Listen(kRequestReplyMode);
    WaitUntilServing();
    MessagePort requester;
    requester.SetTargetName(slowChannel);
    requester.SetReplyTimeout(SlowPeer::kBound);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(requester, "hello"), "<none>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, SlowPeer::kBound + 2s);
    requester.SetTargetName(channel_);
    EXPECT_EQ(Request(requester, "next"), "re:next");
}

INSTANTIATE_TEST_SUITE_P(Peers, MessagePortSlowPeerTest,
    testing::Values(SlowPeerCase{"Silent", Answer::kNothing},
        SlowPeerCase{"OneByteEveryBoundLessASecond", Answer::kTrickle},
        SlowPeerCase{"LyingLengthThenSilence", Answer::kLyingLength}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagePortTest, RequestHeaderAndPayloadSplitAcrossWritesIsOneMessage)
{
    Listen(kRequestReplyMode);
    SocketHandle peer = ConnectWhenListening(port_);
    std::vector<uint8_t> frame = Frame("split");
    for (auto [from, to] : {std::pair{0, 1}, {1, 4}, {4, 6}, {6, 9}}) {
        tcp::SendAll(peer, frame.data() + from, static_cast<size_t>(to - from));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(ReadToEnd(peer), Frame("re:split"));
    tcp::Close(peer);
}

class MessagePortLengthTest : public MessagePortTest,
                              public testing::WithParamInterface<int32_t> { };

TEST_P(MessagePortLengthTest, EmptyOrNegativeRequestIsClosedWithoutReply)
{
    Listen(kRequestReplyMode);
    SocketHandle peer = ConnectWhenListening(port_);
    std::vector<uint8_t> header = Header(GetParam());
    tcp::SendAll(peer, header.data(), header.size());
    EXPECT_TRUE(ReadToEnd(peer).empty());
    tcp::Close(peer);
    EXPECT_EQ(Request(sender_, "next"), "re:next");
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"next"});
}

INSTANTIATE_TEST_SUITE_P(Lengths, MessagePortLengthTest, testing::Values(0, -5, INT32_MIN));

TEST_F(MessagePortTest, ListenerOutlastsAnAcceptThatKeepsFailing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime opens descriptors of its own to check memory, which the lowered
    // limit below takes away from it.
    GTEST_SKIP() << "needs a process without a sanitizer runtime";
#endif
    Listen(kRequestReplyMode);
    SocketHandle first = ConnectWhenListening(port_);
    std::vector<uint8_t> firstFrame = Frame("first");
    tcp::SendAll(first, firstFrame.data(), firstFrame.size());
    // The first request is answered before the limit drops, so the listener surely took it.
    EXPECT_EQ(ReadToEnd(first), Frame("re:first"));
    // The second connection's socket is made now and connected once no descriptor can be made,
    // so the listener's accept of it fails until the limit is back.
    SocketHandle second = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(second, kNoSocket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool connected
        = ::connect(second, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    std::vector<uint8_t> secondFrame = Frame("second");
    if (connected) {
        tcp::SendAll(second, secondFrame.data(), secondFrame.size());
    }
    std::this_thread::sleep_for(100ms);
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(connected);
    EXPECT_EQ(ReadToEnd(second), Frame("re:second"));
    tcp::Close(first);
    tcp::Close(second);
}

TEST_F(MessagePortTest, PeerClosingMidPayloadIsDroppedAndTheNextRequestServed)
{
    Listen(kRequestReplyMode);
    SocketHandle peer = ConnectWhenListening(port_);
    std::vector<uint8_t> frame = Frame("truncated");
    tcp::SendAll(peer, frame.data(), 7);
    tcp::Close(peer);
    EXPECT_EQ(Request(sender_, "next"), "re:next");
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"next"});
}

TEST_F(MessagePortTest, SilentPeerIsDroppedAfterThePeerTimeout)
{
    listener_.SetPeerTimeout(50ms);
    Listen(kRequestReplyMode);
    SocketHandle silent = ConnectWhenListening(port_);
    EXPECT_EQ(Request(sender_, "behind"), "re:behind");
    EXPECT_TRUE(ReadToEnd(silent).empty());
    tcp::Close(silent);
}

// More peers than the listener keeps waiting: the ones that have sent nothing make room, not a
// request that is on its way.
TEST_F(MessagePortTest, AFloodOfSilentPeersMakesRoomBeforeAStartedRequest)
{
    Listen(kRequestReplyMode);
    WaitUntilServing();
    SocketHandle started = ConnectWhenListening(port_);
    ASSERT_NE(started, kNoSocket);
    const uint8_t frame[] = {4, 0, 0, 0, 'p', 'i', 'n', 'g'};
    ASSERT_TRUE(tcp::SendAll(started, frame, 2));
    // Let the listener take the first bytes in before the flood.
    std::this_thread::sleep_for(200ms);
    std::vector<SocketHandle> silent;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(ConnectWhenListening(port_));
    }
    ASSERT_TRUE(tcp::SendAll(started, frame + 2, sizeof frame - 2));
    const std::vector<uint8_t> reply = ReadToEnd(started);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), std::string("\x07\x00\x00\x00re:ping", 11));
    tcp::Close(started);
    for (SocketHandle socket : silent) {
        tcp::Close(socket);
    }
}

// A peer that asked for a large reply and does not read it holds up nobody else's request: the
// reply waits for room beside the others.
TEST_F(MessagePortTest, APeerThatDoesNotReadItsReplyDelaysNoOtherRequest)
{
    // Long enough that a listener waiting on the non-readers would hold the request far past the
    // sender's reply time-out.
    listener_.SetPeerTimeout(600s);
    Listen(kRequestReplyMode);
    WaitUntilServing();
    std::vector<SocketHandle> readers;
    for (int i = 0; i < 3; ++i) {
        SocketHandle reader = ConnectWhenListening(port_);
        ASSERT_NE(reader, kNoSocket);
        int small = 4096;
        setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const std::string large(8 * 1024 * 1024, 'x');
        const int32_t length = static_cast<int32_t>(large.size());
        ASSERT_TRUE(tcp::SendAll(reader, &length, sizeof length, large.data(), large.size()));
        readers.push_back(reader);
    }
    ASSERT_TRUE(recorder_.WaitFor(3, 60s));
    EXPECT_EQ(Request(sender_, "ping"), "re:ping");
    for (SocketHandle reader : readers) {
        tcp::Close(reader);
    }
}

// A handler that holds the first message until released, and a record of what arrived.
struct HeldHandler {
    static void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        auto* self = static_cast<HeldHandler*>(user);
        const std::string text(data, data + length);
        {
            std::unique_lock lock(self->mutex);
            self->handled.push_back(text);
            self->changed.notify_all();
            self->changed.wait(lock, [self] { return self->released; });
        }
        const std::string answer
            = text == "large" ? std::string(8 * 1024 * 1024, 'r') : "re:" + text;
        *reply = std::make_unique<uint8_t[]>(answer.size());
        std::copy(answer.begin(), answer.end(), reply->get());
        *replyLength = static_cast<int32_t>(answer.size());
    }
    static void Arrived(const uint8_t* data, int32_t length, void* user)
    {
        auto* self = static_cast<HeldHandler*>(user);
        const std::lock_guard lock(self->mutex);
        self->arrived.emplace_back(data, data + length);
        self->changed.notify_all();
    }
    bool WaitUntil(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, condition);
    }
    void Release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> arrived;
    std::vector<std::string> handled;
    bool released = false;
};

// While the handler is busy with one request the listener goes on reading: the next one is seen
// as it arrives, and is handled after the first, in order.
TEST_F(MessagePortTest, AListenerDispatchingApartSeesRequestsArriveWhileItsHandlerIsBusy)
{
    HeldHandler held;
    listener_.SetArrivalHandler(&HeldHandler::Arrived);
    ASSERT_TRUE(listener_.Listen(kRequestReplyMode, &held, &HeldHandler::Handle));
    WaitUntilServing();
    std::string first;
    std::thread firstRequest([&] { first = Request(sender_, "first"); });
    ASSERT_TRUE(held.WaitUntil([&] { return held.handled.size() == 1; }));
    MessagePort other;
    other.SetTargetName(channel_);
    std::string second;
    std::thread secondRequest([&] { second = Request(other, "second"); });
    EXPECT_TRUE(held.WaitUntil([&] { return held.arrived.size() == 2; }));
    EXPECT_EQ(held.handled, std::vector<std::string>{"first"});
    held.Release();
    firstRequest.join();
    secondRequest.join();
    EXPECT_EQ(first, "re:first");
    EXPECT_EQ(second, "re:second");
    EXPECT_EQ(held.arrived, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(held.handled, (std::vector<std::string>{"first", "second"}));
}

// A reply larger than the connection takes at once goes on from the listener's thread.
TEST_F(MessagePortTest, AListenerDispatchingApartSendsALargeReplyWhole)
{
    HeldHandler held;
    held.Release();
    listener_.SetArrivalHandler(&HeldHandler::Arrived);
    ASSERT_TRUE(listener_.Listen(kRequestReplyMode, &held, &HeldHandler::Handle));
    WaitUntilServing();
    EXPECT_EQ(Request(sender_, "large"), std::string(8 * 1024 * 1024, 'r'));
}

// A handler that holds one request past the peer time of a connection taken beside it: the
// request that arrived there meanwhile is still read and answered after it, while a peer that sent
// nothing is dropped.
TEST_F(MessagePortTest, ARequestThatArrivedWhileAnEarlierOneTookLongIsAnsweredInTurn)
{
    constexpr auto kPeerTimeout = 200ms;
    listener_.SetPeerTimeout(kPeerTimeout);
    HeldHandler held;
    ASSERT_TRUE(listener_.Listen(kRequestReplyMode, &held, &HeldHandler::Handle));
    // Taken in this order, so that the first is read while the others wait beside it.
    const SocketHandle first = ConnectWhenListening(port_);
    const SocketHandle second = ConnectWhenListening(port_);
    const SocketHandle silent = ConnectWhenListening(port_);
    ASSERT_NE(first, kNoSocket);
    ASSERT_NE(second, kNoSocket);
    ASSERT_NE(silent, kNoSocket);
    const std::vector<uint8_t> firstFrame = Frame("first");
    ASSERT_TRUE(tcp::SendAll(first, firstFrame.data(), firstFrame.size()));
    ASSERT_TRUE(held.WaitUntil([&] { return held.handled.size() == 1; }));
    const std::vector<uint8_t> secondFrame = Frame("second");
    ASSERT_TRUE(tcp::SendAll(second, secondFrame.data(), secondFrame.size()));
    std::this_thread::sleep_for(2 * kPeerTimeout);
    held.Release();
    EXPECT_EQ(ReadToEnd(first), Frame("re:first"));
    EXPECT_EQ(ReadToEnd(second), Frame("re:second"));
    EXPECT_TRUE(ReadToEnd(silent).empty());
    const std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.handled, (std::vector<std::string>{"first", "second"}));
    for (SocketHandle socket : {first, second, silent}) {
        tcp::Close(socket);
    }
}

TEST_F(MessagePortTest, MessageAboveTheChannelCapIsRefused)
{
    listener_.SetMaxMessageLength(8);
    Listen(kRequestReplyMode);
    WaitUntilServing();
    EXPECT_EQ(Request(sender_, "123456789"), "<none>");
    EXPECT_EQ(Request(sender_, "12345678"), "re:12345678");
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"12345678"});
}

TEST_F(MessagePortTest, ReplyAboveTheSendersCapIsRefused)
{
    Listen(kRequestReplyMode);
    WaitUntilServing();
    sender_.SetMaxMessageLength(5);
    EXPECT_EQ(Request(sender_, "ab"), "re:ab");
    EXPECT_EQ(Request(sender_, "abc"), "<none>");
}

TEST_F(MessagePortTest, StreamingSkipsEmptyFramesAndKeepsOrder)
{
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("first"));
    const uint8_t empty[1] = {};
    EXPECT_FALSE(sender_.Send(empty, 0)) << "an empty frame is 4 bytes, not its length";
    EXPECT_TRUE(Send("second"));
    EXPECT_FALSE(sender_.Send(empty, 0));
    EXPECT_TRUE(Send("third"));
    ASSERT_TRUE(recorder_.WaitFor(3));
    EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(MessagePortTest, MessageSentInTwoPartsArrivesAsOne)
{
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("first"));
    const std::string head = "head:";
    const std::string body(100000, 'b');
    EXPECT_TRUE(sender_.Send(reinterpret_cast<const uint8_t*>(head.data()),
        static_cast<int32_t>(head.size()), reinterpret_cast<const uint8_t*>(body.data()),
        static_cast<int64_t>(body.size())));
    EXPECT_TRUE(Send("last"));
    ASSERT_TRUE(recorder_.WaitFor(3));
    EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{"first", head + body, "last"}));
}

TEST_F(MessagePortTest, TwoPartsAboveTheFrameCapAreRefusedBeforeSending)
{
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("first"));
    const uint8_t head[4] = {};
    // Never read: the length alone is refused.
    EXPECT_FALSE(sender_.Send(head, 4, head, int64_t{kMaxFrameLength}));
}

// Takes the bodies of messages that begin with "raw" into a block of its own and records each
// one it took, with whether it came whole.
struct BodyTaker final : IBodyReceiver {
    int32_t HeadLength() override { return 3; }
    uint8_t* BodyDestination(const uint8_t* head, int32_t length) override
    {
        if (std::string(head, head + 3) != "raw")
            return nullptr;
        block.assign(static_cast<size_t>(length - 3), 0);
        return block.data();
    }
    void BodyReceived(const uint8_t*, int32_t, bool complete) override
    {
        std::lock_guard lock(mutex);
        taken.emplace_back(complete ? std::string(block.begin(), block.end()) : "<cut>");
        changed.notify_all();
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return taken.size() >= count; });
    }

    std::vector<uint8_t> block;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> taken;
};

TEST_F(MessagePortTest, BodiesTheReceiverPlacesSkipTheHandlerAndTheRestReachItWhole)
{
    BodyTaker taker;
    listener_.SetBodyReceiver(&taker);
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("rawfirst"));
    for (const char* text : {"other", "ra", "raw", "rawsecond"})
        EXPECT_TRUE(Send(text));
    ASSERT_TRUE(recorder_.WaitFor(2));
    ASSERT_TRUE(taker.WaitFor(3));
    listener_.StopListening();
    EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{"other", "ra"}));
    EXPECT_EQ(taker.taken, (std::vector<std::string>{"first", "", "second"}));
}

TEST_F(MessagePortTest, ABodyCutShortIsReportedIncompleteAndEndsTheStream)
{
    BodyTaker taker;
    listener_.SetBodyReceiver(&taker);
    Listen(kStreamingMode);
    SocketHandle peer = ConnectWhenListening(port_);
    std::vector<uint8_t> bytes = Frame("rawwhole");
    const std::vector<uint8_t> cut = Frame("rawcut short");
    bytes.insert(bytes.end(), cut.begin(), cut.end() - 4);
    tcp::SendAll(peer, bytes.data(), bytes.size());
    tcp::ShutdownSend(peer);
    ASSERT_TRUE(taker.WaitFor(2));
    EXPECT_TRUE(ReadToEnd(peer).empty()) << "the listener closes the connection";
    tcp::Close(peer);
    EXPECT_EQ(taker.taken, (std::vector<std::string>{"whole", "<cut>"}));
    EXPECT_TRUE(recorder_.Messages().empty());
}

TEST_F(MessagePortTest, StreamingServesOnlyItsFirstPeer)
{
    Listen(kStreamingMode);
    SocketHandle first = ConnectWhenListening(port_);
    std::vector<uint8_t> frame = Frame("first");
    tcp::SendAll(first, frame.data(), frame.size());
    ASSERT_TRUE(recorder_.WaitFor(1));
    tcp::Close(first);
    EXPECT_TRUE(Send("second")) << "the listening socket stays bound";
    EXPECT_FALSE(recorder_.WaitFor(2, 200ms));
    listener_.StopListening();
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"first"});
}

struct StrangerCase {
    const char* name;
    int family;
    // Gone before the listener looks: its owner can no longer be told.
    bool closesAtOnce;
    // The listener serves a user rather than a process, and the stranger is of user nobody.
    bool byUser;
};

class MessagePortStrangerTest : public MessagePortTest,
                                public testing::WithParamInterface<StrangerCase> { };

// A peer that connects first, as a stranger to a camera's frame channel or to an input stream's
// would, is closed; the peer of the process or user the channel serves is then served.
TEST_P(MessagePortStrangerTest, StreamingServesOnlyAPeerOfTheProcessOrUserGiven)
{
    const StrangerCase c = GetParam();
    if (c.byUser && ::geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start";
    if (c.byUser)
        listener_.SetPeerUser(::geteuid());
    else
        listener_.SetPeerProcess(::getpid());
    Listen(kStreamingMode);
    WaitUntilBound(port_);
    const auto stranger = [&] {
        const SocketHandle socket
            = c.family == AF_INET ? tcp::Connect(port_) : ConnectFromIpv6(port_);
        const std::vector<uint8_t> frame = Frame("stranger");
        if (c.closesAtOnce)
            return socket != kNoSocket && tcp::SendAll(socket, frame.data(), frame.size()) ? 0 : 1;
        return SentAndClosedByListener(socket, frame) ? 0 : 1;
    };
    EXPECT_EQ(c.byUser ? InNobodysChild(stranger) : InChild(stranger), 0)
        << "the stranger was not closed";
    ASSERT_TRUE(SendWhenListening("own"));
    ASSERT_TRUE(recorder_.WaitFor(1));
    listener_.StopListening();
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"own"});
}

INSTANTIATE_TEST_SUITE_P(Strangers, MessagePortStrangerTest,
    testing::Values(StrangerCase{"IPv4", AF_INET, false, false},
        StrangerCase{"IPv6", AF_INET6, false, false},
        StrangerCase{"GoneAtOnce", AF_INET, true, false},
        StrangerCase{"AnotherUsers", AF_INET, false, true},
        StrangerCase{"AnotherUsersGoneAtOnce", AF_INET, true, true}),
    [](const testing::TestParamInfo<StrangerCase>& info) { return std::string(info.param.name); });

TEST_F(MessagePortTest, StreamingForAnotherUserClosesOurPeer)
{
    listener_.SetPeerUser(::geteuid() + 1);
    Listen(kStreamingMode);
    const SocketHandle peer = ConnectWhenListening(port_);
    EXPECT_TRUE(SentAndClosedByListener(peer, Frame("own")));
    tcp::Close(peer);
    EXPECT_FALSE(listener_.Serving());
    EXPECT_TRUE(recorder_.Messages().empty());
}

TEST_F(MessagePortTest, AStreamingListenerTellsWhetherItServesItsPeer)
{
    Listen(kStreamingMode);
    EXPECT_FALSE(listener_.Serving());
    ASSERT_TRUE(SendWhenListening("frame"));
    ASSERT_TRUE(recorder_.WaitFor(1));
    EXPECT_TRUE(listener_.Serving());
}

// The kept connection reaches a listener of the user given; one of another user gets nothing,
// whether or not it accepts, and the channel's name is released so that the port it holds is not
// handed out for it again.
struct ListenerUserCase {
    const char* name;
    // Whether the listener is a child of user nobody (else this process, expected as another
    // user's when the expected user is not ours).
    bool strangerListens;
    // Whether the stranger accepts; one that does not keeps its accept queue full, so that no
    // connect gets through to it.
    bool strangerAccepts;
    bool expectOurUser;
    bool reached;
};

class MessagePortListenerUserTest : public MessagePortTest,
                                    public testing::WithParamInterface<ListenerUserCase> {
protected:
    // A child of user nobody listening on the port until the end of the pipe closes; it fills its
    // accept queue of one with a connection of its own when it does not accept. Its exit code is
    // the byte count of what reached it.
    std::thread Stranger(bool accepts, int& received)
    {
        if (::pipe(release_) != 0 || ::pipe(ready_) != 0)
            return {};
        std::thread holder([this, accepts, &received] {
            received = InNobodysChild([this, accepts] {
                ::close(release_[1]);
                const SocketHandle listening = tcp::Bind(port_);
                if (listening == kNoSocket || ::listen(listening, accepts ? 16 : 0) != 0)
                    return 254;
                const SocketHandle filler = accepts ? kNoSocket : tcp::Connect(port_);
                const char byte = 'r';
                if ((!accepts && filler == kNoSocket) || ::write(ready_[1], &byte, 1) != 1)
                    return 254;
                if (!accepts) {
                    char end = 0;
                    while (::read(release_[0], &end, 1) > 0) { }
                    return 0;
                }
                const SocketHandle peer = tcp::Accept(listening);
                tcp::SetTimeouts(peer, 10s);
                return static_cast<int>(std::min<size_t>(ReadToEnd(peer).size(), 253));
            });
        });
        char byte = 0;
        EXPECT_EQ(::read(ready_[0], &byte, 1), 1) << "the stranger did not listen";
        return holder;
    }

    // Lets the stranger end: the pipe closes, and an accepting stranger's accept gets a
    // connection that closes at once when the sender's never came.
    void ReleaseStranger(bool accepts)
    {
        ::close(release_[1]);
        if (accepts)
            tcp::Close(tcp::Connect(port_));
        ::close(release_[0]);
        ::close(ready_[0]);
        ::close(ready_[1]);
    }

    int release_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
};

TEST_P(MessagePortListenerUserTest, SendReachesOnlyAListenerOfTheUserGiven)
{
    const ListenerUserCase& c = GetParam();
    if (c.strangerListens && ::geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start";
    std::thread holder;
    int received = -1;
    if (c.strangerListens) {
        holder = Stranger(c.strangerAccepts, received);
    } else {
        Listen(kStreamingMode);
        WaitUntilBound(port_);
    }
    {
        MessagePort sender;
        sender.SetTargetName(channel_);
        sender.SetListenerUser(c.expectOurUser ? ::geteuid() : ::geteuid() + 1);
        // Bounds the connect to a full queue, which never gets through.
        sender.SetConnectTimeout(2s);
        const uint8_t frame[] = {'f'};
        EXPECT_EQ(sender.Send(frame, 1), c.reached);
        EXPECT_EQ(ChannelRegistry::Instance().Lookup(channel_), c.reached ? port_ : -1);
        if (c.reached) {
            EXPECT_TRUE(recorder_.WaitFor(1));
        }
    }
    if (holder.joinable()) {
        ReleaseStranger(c.strangerAccepts);
        holder.join();
        EXPECT_EQ(received, 0) << "bytes reached the holder";
    }
    listener_.StopListening();
    EXPECT_EQ(recorder_.Messages().size(), c.reached ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Listeners, MessagePortListenerUserTest,
    testing::Values(ListenerUserCase{"Ours", false, false, true, true},
        ListenerUserCase{"OursForAnotherUser", false, false, false, false},
        ListenerUserCase{"Strangers", true, true, true, false},
        ListenerUserCase{"StrangersNeverAccepting", true, false, true, false}),
    [](const testing::TestParamInfo<ListenerUserCase>& info) {
        return std::string(info.param.name);
    });

// A request/reply listener that serves one process (the proxy's command channel, its service)
// closes another process's request unanswered and answers its own process's.
TEST_F(MessagePortTest, RequestReplyAnswersOnlyPeersOfTheProcessGiven)
{
    listener_.SetPeerProcess(::getpid());
    Listen(kRequestReplyMode);
    WaitUntilBound(port_);
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        const SocketHandle socket = tcp::Connect(port_);
        const std::vector<uint8_t> request = Frame("stranger");
        tcp::SetTimeouts(socket, 10s);
        const bool sent
            = socket != kNoSocket && tcp::SendAll(socket, request.data(), request.size());
        // Closed without a reply: the end or a reset, not the time-out.
        char byte = 0;
        const ssize_t received = sent ? ::recv(socket, &byte, 1, 0) : 1;
        ::_exit(received == 0 || (received < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger was answered";
    EXPECT_EQ(Request(sender_, "own"), "re:own");
    listener_.StopListening();
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"own"});
}

// A listener that serves this process's parent serves nobody once the process given is not its
// parent (the parent ended and another process took its id): this process, which holds its own
// request, plays that other one here.
TEST_F(MessagePortTest, RequestReplyForTheParentAnswersNobodyOnceItIsNotTheParent)
{
    listener_.SetPeerParent(::getpid());
    Listen(kRequestReplyMode);
    WaitUntilBound(port_);
    EXPECT_EQ(Request(sender_, "own"), "<none>");
    listener_.StopListening();
    EXPECT_TRUE(recorder_.Messages().empty());
}

struct TargetCase {
    const char* name;
    // Where the listener runs: in a process of its own, or in this one.
    bool listenerApart;
    // Whose listener the sender asks for: the one apart, or this process's.
    bool targetApart;
    // The listener apart closes each connection as soon as it has taken it.
    bool closesAtOnce;
    bool answered;
};

class MessagePortTargetTest : public MessagePortTest,
                              public testing::WithParamInterface<TargetCase> { };

// A sender that trusts one process (the service its proxy) hands its request only to a listener
// of that process: whoever else holds the port hears nothing of it, and answers nothing.
TEST_P(MessagePortTargetTest, ARequestReachesOnlyAListenerOfTheProcessGiven)
{
    const TargetCase c = GetParam();
    int heard[2] = {-1, -1};
    ASSERT_EQ(::pipe(heard), 0);
    pid_t apart = -1;
    if (c.listenerApart) {
        apart = ::fork();
        if (apart == 0) {
            // Answers each request it takes with "re:" and the request, and tells whether it got
            // one.
            const SocketHandle listening = tcp::Bind(port_);
            if (listening == kNoSocket || !tcp::Listen(listening))
                ::_exit(2);
            const SocketHandle peer = tcp::Accept(listening);
            std::unique_ptr<uint8_t[]> request;
            LoopbackSocket connection;
            connection.connection = peer;
            const int32_t length = c.closesAtOnce ? -1 : ReceiveFramed(connection, request);
            const char told = length > 0 ? 'y' : 'n';
            if (length > 0) {
                const std::vector<uint8_t> reply
                    = Frame("re:" + std::string(request.get(), request.get() + length));
                tcp::SendAll(peer, reply.data(), reply.size());
            }
            ::write(heard[1], &told, 1);
            ::_exit(0);
        }
        WaitUntilBound(port_);
    } else {
        Listen(kRequestReplyMode);
        WaitUntilServing();
    }
    sender_.SetTargetProcess(c.targetApart ? apart : ::getpid());
    EXPECT_EQ(Request(sender_, "hello"), c.answered ? "re:hello" : "<none>");
    if (c.listenerApart) {
        char told = 0;
        ASSERT_EQ(::read(heard[0], &told, 1), 1);
        EXPECT_EQ(told, c.answered ? 'y' : 'n') << "what the listener apart heard";
        int status = -1;
        ASSERT_EQ(::waitpid(apart, &status, 0), apart);
    } else {
        listener_.StopListening();
        EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"hello"});
    }
    ::close(heard[0]);
    ::close(heard[1]);
}

INSTANTIATE_TEST_SUITE_P(Listeners, MessagePortTargetTest,
    testing::Values(TargetCase{"OwnProcess", false, false, false, true},
        TargetCase{"TheProcessGivenApart", true, true, false, true},
        TargetCase{"AnotherProcess", true, false, false, false},
        TargetCase{"AnotherProcessClosingAtOnce", true, false, true, false}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(MessagePortTest, StreamingEndsOnANegativeLength)
{
    Listen(kStreamingMode);
    SocketHandle peer = ConnectWhenListening(port_);
    std::vector<uint8_t> bytes = Frame("first");
    for (uint8_t byte : Header(-1))
        bytes.push_back(byte);
    for (uint8_t byte : Frame("after"))
        bytes.push_back(byte);
    tcp::SendAll(peer, bytes.data(), bytes.size());
    EXPECT_TRUE(ReadToEnd(peer).empty()) << "the listener closes the connection";
    tcp::Close(peer);
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"first"});
}

struct BlockedCase {
    const char* name;
    int32_t mode;
    bool peerConnected;
};

class MessagePortStopTest : public MessagePortTest,
                            public testing::WithParamInterface<BlockedCase> { };

TEST_P(MessagePortStopTest, StopListeningWakesABlockedListener)
{
    Listen(GetParam().mode);
    SocketHandle peer = ConnectWhenListening(port_);
    if (!GetParam().peerConnected) {
        tcp::Close(peer);
        peer = kNoSocket;
        if (GetParam().mode == kRequestReplyMode)
            WaitUntilServing();
    }
    listener_.StopListening();
    if (peer != kNoSocket) {
        EXPECT_TRUE(ReadToEnd(peer).empty());
        tcp::Close(peer);
    }
    EXPECT_EQ(tcp::Connect(port_), kNoSocket) << "the port is free again";
}

INSTANTIATE_TEST_SUITE_P(States, MessagePortStopTest,
    testing::Values(BlockedCase{"RequestReplyInAccept", kRequestReplyMode, false},
        BlockedCase{"RequestReplyInReceive", kRequestReplyMode, true},
        BlockedCase{"StreamingInReceive", kStreamingMode, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagePortTest, StopListeningWakesAStreamingListenerBeforeItsPeer)
{
    Listen(kStreamingMode);
    // With no peer yet the listener waits in accept.
    WaitUntilBound(port_);
    listener_.StopListening();
    listener_.StopListening();
}

class MessagePortTakenTest : public MessagePortTest,
                             public testing::WithParamInterface<int32_t> { };

TEST_P(MessagePortTakenTest, ListenOnATakenPortReportsItAndStopsNormally)
{
    ASSERT_TRUE(listener_.Listen(kRequestReplyMode, &recorder_, &Recorder::Handle));
    WaitUntilServing();
    Recorder other;
    MessagePort second;
    second.SetListenName(channel_);
    EXPECT_FALSE(second.Listen(GetParam(), &other, &Recorder::Handle));
    second.StopListening();
    EXPECT_EQ(Request(sender_, "hello"), "re:hello");
    EXPECT_TRUE(other.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, MessagePortTakenTest,
    testing::Values(kRequestReplyMode, kStreamingMode), [](const auto& info) {
        return info.param == kRequestReplyMode ? "RequestReply" : "Streaming";
    });

TEST_F(MessagePortTest, ListensAgainOnItsPortRightAfterARestart)
{
    for (int round = 0; round < 3; ++round) {
        Listen(kRequestReplyMode);
        WaitUntilServing();
        EXPECT_EQ(Request(sender_, "round"), "re:round") << "round " << round;
        listener_.StopListening();
    }
}

TEST_F(MessagePortTest, ListenTwiceLeavesOneListener)
{
    Recorder first;
    ASSERT_TRUE(listener_.Listen(kRequestReplyMode, &first, &Recorder::Handle));
    WaitUntilServing();
    Listen(kRequestReplyMode);
    WaitUntilServing();
    EXPECT_EQ(Request(sender_, "hello"), "re:hello");
    EXPECT_TRUE(first.Messages().empty());
    EXPECT_EQ(recorder_.Messages(), std::vector<std::string>{"hello"});
}

TEST_F(MessagePortTest, SendFailsForGoodOnceASendHasFailed)
{
    Listen(kStreamingMode);
    ASSERT_TRUE(SendWhenListening("before"));
    ASSERT_TRUE(recorder_.WaitFor(1));
    listener_.StopListening();
    bool failed = false;
    // Sends may still be taken before the closed peer's reset arrives.
    for (int attempt = 0; attempt < 1000 && !failed; ++attempt) {
        failed = !Send(std::string(64 * 1024, 'x'));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(failed);
    Listen(kStreamingMode);
    WaitUntilBound(port_);
    EXPECT_FALSE(Send("after"));
    EXPECT_FALSE(Send("after"));
    MessagePort fresh;
    fresh.SetTargetName(channel_);
    const uint8_t message[] = {'n', 'e', 'w'};
    EXPECT_TRUE(fresh.Send(message, 3));
    ASSERT_TRUE(recorder_.WaitFor(2));
    EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{"before", "new"}));
}

TEST_F(MessagePortTest, DeleteMessagePortStopsItsListener)
{
    auto port = new MessagePort;
    port->SetListenName(channel_);
    EXPECT_TRUE(port->Listen(kRequestReplyMode, &recorder_, &Recorder::Handle));
    WaitUntilServing();
    DeleteMessagePort(port);
    EXPECT_EQ(tcp::Connect(port_), kNoSocket);
}

}  // namespace
