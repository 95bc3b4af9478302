#include "platform/LoopbackPeer.h"

#include "platform/TcpSocket.h"
#include "platform/tests/ChildProcess.h"
#include "platform/tests/Ipv6Connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int LocalPortOf(SocketHandle socket)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A listener on 127.0.0.1 at a port of the system's choosing; kNoSocket when there is none.
SocketHandle ListenOnAnyPort()
{
    const SocketHandle listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening == kNoSocket
        || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listening, 16) != 0) {
        tcp::Close(listening);
        return kNoSocket;
    }
    return listening;
}

class LoopbackPeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        listening_ = ListenOnAnyPort();
        ASSERT_NE(listening_, kNoSocket);
        port_ = LocalPortOf(listening_);
    }
    void TearDown() override { tcp::Close(listening_); }

    // A child process that connects from a socket of the family, then waits until the
    // connection is closed. An IPv6 socket reaches the listener at ::ffff:127.0.0.1.
    pid_t ConnectFromChild(int family)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            const SocketHandle socket
                = family == AF_INET ? tcp::Connect(port_) : ConnectFromIpv6(port_);
            char byte = 0;
            while (socket != kNoSocket && tcp::Receive(socket, &byte, 1) > 0) { }
            ::_exit(0);
        }
        return child;
    }

    // Whether the process holds the other end of the connection, its sockets read now.
    static std::optional<bool> Holds(int32_t pid, SocketHandle connection)
    {
        LoopbackPeerOwner owner(pid);
        owner.ReadProcessSocketsWhenNeeded();
        return owner.HoldsPeerOf(connection);
    }

    SocketHandle listening_ = kNoSocket;
    int port_ = 0;
};

class LoopbackPeerFamilyTest : public LoopbackPeerTest, public testing::WithParamInterface<int> { };

// A stranger's connection is told apart from ours by its four addresses.
TEST_P(LoopbackPeerFamilyTest, TellsWhetherTheProcessHoldsTheOtherEnd)
{
    const pid_t child = ConnectFromChild(GetParam());
    ASSERT_GT(child, 0);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(Holds(child, accepted), std::optional<bool>(true));
    EXPECT_EQ(Holds(::getpid(), accepted), std::optional<bool>(false));
    tcp::Close(accepted);
    ::waitpid(child, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackPeerFamilyTest, testing::Values(AF_INET, AF_INET6),
    [](const testing::TestParamInfo<int>& info) {
        return info.param == AF_INET ? std::string("IPv4") : std::string("IPv6");
    });

TEST_F(LoopbackPeerTest, AConnectionOfItsOwnIsHeldByThisProcessAndNotByAnEndedOne)
{
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const SocketHandle connected = tcp::Connect(port_);
    ASSERT_NE(connected, kNoSocket);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(Holds(::getpid(), accepted), std::optional<bool>(true));
    EXPECT_EQ(Holds(ended, accepted), std::optional<bool>(false));
    tcp::Close(accepted);
    tcp::Close(connected);
}

// One read of the process's sockets tells every connection accepted before it, a stranger's
// among ours.
TEST_F(LoopbackPeerTest, OneReadTellsEveryConnectionAcceptedBefore)
{
    const pid_t child = ConnectFromChild(AF_INET);
    ASSERT_GT(child, 0);
    const SocketHandle stranger = tcp::Accept(listening_);
    ASSERT_NE(stranger, kNoSocket);
    std::vector<SocketHandle> connected;
    std::vector<SocketHandle> accepted;
    for (int index = 0; index < 3; ++index) {
        connected.push_back(tcp::Connect(port_));
        ASSERT_NE(connected.back(), kNoSocket);
        accepted.push_back(tcp::Accept(listening_));
        ASSERT_NE(accepted.back(), kNoSocket);
    }
    LoopbackPeerOwner owner(::getpid());
    owner.ReadProcessSocketsWhenNeeded();
    EXPECT_EQ(owner.HoldsPeerOf(stranger), std::optional<bool>(false));
    for (const SocketHandle connection : accepted) {
        EXPECT_EQ(owner.HoldsPeerOf(connection), std::optional<bool>(true));
    }
    for (const SocketHandle socket : accepted) {
        tcp::Close(socket);
    }
    for (const SocketHandle socket : connected) {
        tcp::Close(socket);
    }
    tcp::Close(stranger);
    ::waitpid(child, nullptr, 0);
}

TEST_F(LoopbackPeerTest, APeerThatClosedAtOnceCannotBeTold)
{
    const SocketHandle connected = tcp::Connect(port_);
    ASSERT_NE(connected, kNoSocket);
    tcp::Close(connected);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(Holds(::getpid(), accepted), std::nullopt);
    // What is left of its socket reports user 0 to the kernel's diagnostics, which is not root's.
    EXPECT_EQ(LoopbackPeerUser(accepted), std::nullopt);
    tcp::Close(accepted);
}

TEST_F(LoopbackPeerTest, ASocketWithoutAPeerCannotBeTold)
{
    EXPECT_EQ(Holds(::getpid(), listening_), std::nullopt);
    EXPECT_EQ(Holds(::getpid(), kNoSocket), std::nullopt);
    EXPECT_EQ(LoopbackPeerUser(listening_), std::nullopt);
    EXPECT_EQ(LoopbackPeerUser(kNoSocket), std::nullopt);
}

TEST_F(LoopbackPeerTest, NothingIsToldBeforeTheProcessIsRead)
{
    const SocketHandle connected = tcp::Connect(port_);
    ASSERT_NE(connected, kNoSocket);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    LoopbackPeerOwner owner(::getpid());
    EXPECT_EQ(owner.HoldsPeerOf(accepted), std::nullopt);
    tcp::Close(accepted);
    tcp::Close(connected);
}

// The user of the other end of a connection, for each end another user's process may hold: the
// peer a listener accepted, or a listener that has not accepted the connection yet.
enum class OtherEnd { Connecting, Listening };

struct UserCase {
    const char* name;
    OtherEnd end;
    bool stranger;
    // Whether this process holds the other end, before any read of its sockets and after one:
    // another user's end is told by the kernel's answer alone, one of our user only by the read;
    // an end its listener has not accepted cannot be told.
    std::optional<bool> heldBeforeRead;
    std::optional<bool> held;
};

class LoopbackPeerUserTest : public LoopbackPeerTest, public testing::WithParamInterface<UserCase> {
protected:
    // A child of user nobody (when stranger) or of ours that makes its end and waits until the
    // pipe closes: it connects to our listener, or listens on a port it writes into the pipe.
    pid_t StartOtherEnd(const UserCase& c, int& port)
    {
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            if (c.stranger && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(1);
            }
            const SocketHandle socket
                = c.end == OtherEnd::Connecting ? tcp::Connect(port_) : ListenOnAnyPort();
            const int32_t made = c.end == OtherEnd::Connecting ? port_ : LocalPortOf(socket);
            if (socket == kNoSocket || made <= 0) {
                ::_exit(1);
            }
            (void)!::write(ready[1], &made, sizeof made);
            char byte = 0;
            (void)!::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        holdOpen_ = hold[1];
        int32_t made = 0;
        port = ::read(ready[0], &made, sizeof made) == sizeof made ? made : 0;
        ::close(ready[0]);
        return child;
    }

    void EndOtherEnd(pid_t child)
    {
        ::close(holdOpen_);
        ::waitpid(child, nullptr, 0);
    }

    int holdOpen_ = -1;
};

TEST_P(LoopbackPeerUserTest, TellsTheUserOfTheOtherEndAndWhetherThisProcessHoldsIt)
{
    const UserCase& c = GetParam();
    if (c.stranger && ::geteuid() != 0) {
        GTEST_SKIP() << "another user's process needs root to start";
    }
    int port = 0;
    const pid_t child = StartOtherEnd(c, port);
    ASSERT_GT(child, 0);
    ASSERT_GT(port, 0);
    SocketHandle ours = kNoSocket;
    if (c.end == OtherEnd::Connecting) {
        ours = tcp::Accept(listening_);
    } else {
        // The child never accepts: the other end waits in its listener's queue.
        ours = tcp::Connect(port);
    }
    ASSERT_NE(ours, kNoSocket);
    EXPECT_EQ(LoopbackPeerUser(ours), std::optional<uint32_t>(c.stranger ? kNobody : ::geteuid()));
    LoopbackPeerOwner owner(::getpid());
    EXPECT_EQ(owner.HoldsPeerOf(ours), c.heldBeforeRead);
    EXPECT_EQ(owner.ReadAndTellPeerOf(ours), c.held);
    tcp::Close(ours);
    EndOtherEnd(child);
}

INSTANTIATE_TEST_SUITE_P(Ends, LoopbackPeerUserTest,
    testing::Values(UserCase{"OursConnecting", OtherEnd::Connecting, false, std::nullopt, false},
        UserCase{"OursListening", OtherEnd::Listening, false, std::nullopt, std::nullopt},
        UserCase{"StrangerConnecting", OtherEnd::Connecting, true, false, false},
        UserCase{"StrangerListening", OtherEnd::Listening, true, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

TEST_F(LoopbackPeerTest, TheUserOfAnIpv6PeerIsTold)
{
    const SocketHandle connected = ConnectFromIpv6(port_);
    ASSERT_NE(connected, kNoSocket);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(LoopbackPeerUser(accepted), std::optional<uint32_t>(::geteuid()));
    tcp::Close(accepted);
    tcp::Close(connected);
}

}  // namespace
