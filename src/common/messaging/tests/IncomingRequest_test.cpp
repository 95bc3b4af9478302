#include "common/messaging/IncomingRequest.h"

#include "common/testsupport/LoopbackTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using State = IncomingRequest::State;
constexpr size_t kKiB = 1024;

// Connected pairs on a listener of this test: the far end sends, the near end is read.
class IncomingRequestTest : public testing::Test {
protected:
    void SetUp() override
    {
        port_ = FreePort();
        listening_ = tcp::Bind(port_);
        ASSERT_NE(listening_, kNoSocket);
        ASSERT_TRUE(tcp::Listen(listening_));
    }
    void TearDown() override
    {
        for (SocketHandle socket : senders_) {
            tcp::ShutdownBoth(socket);
        }
        for (std::thread& sending : sending_) {
            sending.join();
        }
        for (SocketHandle socket : senders_) {
            tcp::Close(socket);
        }
        tcp::Close(listening_);
    }

    // A request whose sender has sent the length and the first `sent` bytes of a payload of
    // `length` bytes of `fill`.
    std::unique_ptr<IncomingRequest> Arriving(int32_t length, size_t sent, char fill = 'x')
    {
        const SocketHandle sender = tcp::Connect(port_);
        senders_.push_back(sender);
        const SocketHandle peer = tcp::Accept(listening_);
        // From a thread of its own: more than the sockets' buffers hold waits for the reads.
        sending_.emplace_back([sender, length, sent, fill] {
            const std::string payload(sent, fill);
            tcp::SendAll(sender, &length, sizeof length, payload.data(), payload.size());
        });
        return std::make_unique<IncomingRequest>(peer, limits_, budget_);
    }

    // The rest of the first request's payload.
    void SendRest(size_t bytes)
    {
        const SocketHandle sender = senders_.front();
        sending_.emplace_back([sender, bytes] {
            const std::string payload(bytes, 'x');
            tcp::SendAll(sender, payload.data(), payload.size());
        });
    }

    // Reads what arrives until the request ends or, with a count, has taken that much of the
    // budget; each wait for more gives up after ten seconds.
    State Read(IncomingRequest& request, std::optional<size_t> held = std::nullopt)
    {
        State state = request.ReadWaiting();
        while (state == State::Reading && (!held || budget_.Held() != *held)) {
            pollfd ready{request.Connection().connection, POLLIN, 0};
            if (::poll(&ready, 1, 10000) != 1) {
                break;
            }
            state = request.ReadWaiting();
        }
        return state;
    }

    int port_ = 0;
    SocketHandle listening_ = kNoSocket;
    std::vector<SocketHandle> senders_;
    std::vector<std::thread> sending_;
    ListenerLimits limits_;
    BufferBudget budget_{768 * kKiB};
};

TEST_F(IncomingRequestTest, RequestsArrivingShareTheBudgetAndGiveItBack)
{
    // 500 KiB of 600 KiB in: a buffer of 512 KiB, all but its first 64 KiB from the budget.
    auto first = Arriving(600 * kKiB, 500 * kKiB);
    ASSERT_EQ(Read(*first, 448 * kKiB), State::Reading);
    // The whole of a second one would take 536 KiB more: it is dropped.
    auto second = Arriving(600 * kKiB, 600 * kKiB);
    EXPECT_EQ(Read(*second), State::Failed);
    second.reset();
    EXPECT_EQ(budget_.Held(), 448 * kKiB);
    SendRest(100 * kKiB);
    EXPECT_EQ(Read(*first), State::Complete);
    EXPECT_EQ(first->Length(), static_cast<int32_t>(600 * kKiB));
    first.reset();
    EXPECT_EQ(budget_.Held(), 0u);
    // With the budget back, a request of the same size is read whole.
    auto third = Arriving(600 * kKiB, 600 * kKiB);
    EXPECT_EQ(Read(*third), State::Complete);
}

TEST_F(IncomingRequestTest, RequestsWithinTheirFirstStepTakeNothingFromTheBudget)
{
    auto small = Arriving(64 * kKiB, 64 * kKiB);
    EXPECT_EQ(Read(*small), State::Complete);
    EXPECT_EQ(budget_.Held(), 0u);
}

struct HeadCase {
    const char* name;
    char fill;
    int32_t length;
    State expected;
};

class IncomingRequestHeadTest : public IncomingRequestTest,
                                public testing::WithParamInterface<HeadCase> { };

// Past the plain length only a request whose first bytes show an allowed kind is read.
TEST_P(IncomingRequestHeadTest, ALongRequestMustShowItsKindFirst)
{
    limits_.plainMessageLength = 1024;
    limits_.largeAllowed = [](const uint8_t* head, size_t size) {
        return size >= kMessageHeadBytes && head[0] == 'P';
    };
    const HeadCase& test = GetParam();
    auto request = Arriving(test.length, static_cast<size_t>(test.length), test.fill);
    EXPECT_EQ(Read(*request), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IncomingRequestHeadTest,
    testing::Values(HeadCase{"PlainWithinItsLength", 'x', 1024, State::Complete},
        HeadCase{"PlainPastItsLength", 'x', 1025, State::Failed},
        HeadCase{"AllowedPastThePlainLength", 'P', 200 * 1024, State::Complete}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

}  // namespace
