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
        ASSERT_EQ(::listen(listening_, 4), 0);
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

    SocketHandle listening_ = kNoSocket;
    int port_ = 0;
};

class LoopbackPeerFamilyTest : public LoopbackPeerTest, public testing::WithParamInterface<int> { };

TEST_P(LoopbackPeerFamilyTest, TellsWhetherTheProcessHoldsTheOtherEnd)
{
    const pid_t child = ConnectFromChild(GetParam());
    ASSERT_GT(child, 0);
    const SocketHandle accepted = tcp::Accept(listening_);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(LoopbackPeerIsProcess(accepted, child), std::optional<bool>(true));
    EXPECT_EQ(LoopbackPeerIsProcess(accepted, ::getpid()), std::optional<bool>(false));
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
    EXPECT_EQ(LoopbackPeerIsProcess(accepted, ::getpid()), std::optional<bool>(true));
    EXPECT_EQ(LoopbackPeerIsProcess(accepted, ended), std::optional<bool>(false));
    tcp::Close(accepted);
    tcp::Close(connected);
}

TEST_F(LoopbackPeerTest, ASocketWithoutAPeerCannotBeTold)
{
    EXPECT_EQ(LoopbackPeerIsProcess(listening_, ::getpid()), std::nullopt);
    EXPECT_EQ(LoopbackPeerIsProcess(kNoSocket, ::getpid()), std::nullopt);
}

}  // namespace
