#include "common/messaging/RequestDeadline.h"

#include "OxwServiceAPI.pb.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/FakePeer.h"
#include "common/testsupport/LoopbackTestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace api = oxwservice::common::protobuf;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait below ends in well under a second when the deadline holds; the default reply
// time-out of a client that does not answer is thirty.
constexpr auto kHangGuard = 10s;

class RequestDeadlineTest : public testing::Test {
protected:
    RequestDeadlineTest()
        : port_(FreePort())
        , channel_(TestChannel(port_))
    {
        command_.set_command_type(api::APICommand::STREAM_REQUEST_NOTIFY_SHUTTING_DOWN);
    }
    ~RequestDeadlineTest() override { tcp::Close(silent_); }

    // A client whose system takes the connection and which never reads or answers it.
    void StartSilentClient()
    {
        silent_ = tcp::Bind(port_);
        ASSERT_NE(silent_, kNoSocket);
        ASSERT_TRUE(tcp::Listen(silent_));
    }

    bool Request() { return Request(deadline_); }
    bool Request(RequestDeadline& deadline)
    {
        MessagePort port;
        port.SetTargetName(channel_);
        return deadline.Request(port, command_.SerializeAsString());
    }

    int port_;
    std::string channel_;
    api::APICommand command_;
    SocketHandle silent_ = kNoSocket;
    RequestDeadline deadline_;
};

TEST_F(RequestDeadlineTest, WithoutADeadlineTheClientsAnswerDecides)
{
    FakePeer client(channel_, kRequestReplyMode);
    client.Answer({api::APIResponse::ERROR}, api::APIResponse::SUCCESS);
    EXPECT_FALSE(Request());
    EXPECT_TRUE(Request());
    EXPECT_EQ(client.Count(), 2u);
}

TEST_F(RequestDeadlineTest, ARequestAtOrAfterTheDeadlineIsNotSent)
{
    FakePeer client(channel_, kRequestReplyMode);
    deadline_.Limit(Clock::now() - 1ms);
    EXPECT_FALSE(Request());
    EXPECT_EQ(client.Count(), 0u);
}

// Many rounds, each with a deadline of its own: the watcher woken by the passed deadline may
// still be on its way when the later one and the request come.
TEST_F(RequestDeadlineTest, ANewDeadlineReplacesTheOneBefore)
{
    FakePeer client(channel_, kRequestReplyMode);
    for (int round = 0; round < 100; ++round) {
        RequestDeadline deadline;
        deadline.Limit(Clock::now() - 1ms);
        deadline.Limit(Clock::now() + 60s);
        ASSERT_TRUE(Request(deadline)) << "round " << round;
    }
}

TEST_F(RequestDeadlineTest, ARequestMadeUnderTheDeadlineEndsByIt)
{
    StartSilentClient();
    deadline_.Limit(Clock::now() + 200ms);
    auto request = std::async(std::launch::async, [this] { return Request(); });
    ASSERT_EQ(request.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_FALSE(request.get());
}

// The request waits on its own thirty seconds when the deadline comes; it ends at the deadline.
TEST_F(RequestDeadlineTest, ARequestWaitingBeforeTheDeadlineWasSetEndsAtIt)
{
    StartSilentClient();
    auto request = std::async(std::launch::async, [this] { return Request(); });
    ASSERT_EQ(request.wait_for(200ms), std::future_status::timeout);
    deadline_.Limit(Clock::now() + 100ms);
    ASSERT_EQ(request.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_FALSE(request.get());
}

}  // namespace
