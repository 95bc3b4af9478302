#include "platform/LoopbackPeer.h"

#include "platform/TcpSocket.h"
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

// A listener on a port of the system's choosing.
class LoopbackPeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        ASSERT_EQ(::listen(listening_, 16), 0);
        port_ = ntohs(address.sin_port);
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
        owner.ReadProcessSockets();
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
    owner.ReadProcessSockets();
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
    tcp::Close(accepted);
}

TEST_F(LoopbackPeerTest, ASocketWithoutAPeerCannotBeTold)
{
    EXPECT_EQ(Holds(::getpid(), listening_), std::nullopt);
    EXPECT_EQ(Holds(::getpid(), kNoSocket), std::nullopt);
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

}  // namespace
