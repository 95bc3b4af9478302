/*
 * Frames packets on a TCP socket: reads a little-endian length, then the rest of the packet, and
 * sends packets whole or in pieces. The dialect decides only the header size here; the content is
 * left to the caller. One thread is expected to read, while sends may come from several and are
 * put in order by a mutex. shutdown() wakes a blocked reader, and the descriptor stays open until
 * destruction.
 */
#include "PeerConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace simcam {

namespace {
// Bounds the buffer that a length from the wire can make readPacket allocate.
constexpr std::uint32_t kLargestAccepted = 64 * 1024 * 1024;
}

PeerConnection::PeerConnection(
    int socket, std::string camera, std::uint32_t dialect, Journal& journal, FaultPlan& faults)
    : socket_(socket)
    , camera_(std::move(camera))
    , dialect_(dialect)
    , journal_(journal)
    , faults_(faults)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // If the peer can no longer be asked, peerPort_ keeps its 0.
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        peerPort_ = ntohs(peer.sin_port);
    }
}

PeerConnection::~PeerConnection()
{
    close(socket_);
}

void PeerConnection::shutdown()
{
    ::shutdown(socket_, SHUT_RDWR);
}

// recv may return fewer bytes than wanted, so this loops until n have come. A close by the peer or
// an error gives false, even when part of the bytes was read.
bool PeerConnection::readAll(std::uint8_t* to, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t now = recv(socket_, to + got, n - got, 0);
        if (now > 0) {
            got += static_cast<std::size_t>(now);
        } else if (now < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

PeerConnection::Read PeerConnection::readPacket(std::vector<std::uint8_t>& packet, int timeoutMs)
{
    // The timeout covers only the wait for the first byte; once a packet has begun, readAll blocks
    // until it is complete or the link ends.
    pollfd wanted{socket_, POLLIN, 0};
    const int ready = poll(&wanted, 1, timeoutMs);
    if (ready == 0) {
        return Read::Idle;
    }
    if (ready < 0) {
        // A signal during the wait is reported as Idle, so the caller simply tries again.
        return errno == EINTR ? Read::Idle : Read::Closed;
    }
    // Dialect 0x2200 has length (4), type (1) and transaction id (4) in its header; the others
    // have length (4) and type (4).
    const std::size_t headerSize = dialect_ == 0x2200 ? 9 : 8;
    packet.assign(headerSize, 0);
    if (!readAll(packet.data(), headerSize)) {
        return Read::Closed;
    }
    // The bytes 0E 00 00 00 give 14. The length counts the header too, so only length - headerSize
    // bytes remain to be read.
    const std::uint32_t length = packet[0] | (packet[1] << 8) | (packet[2] << 16)
        | (static_cast<std::uint32_t>(packet[3]) << 24);
    if (length < headerSize || length > kLargestAccepted) {
        journal_.note(camera_, "unreadable length " + std::to_string(length) + "; link dropped");
        return Read::Closed;
    }
    packet.resize(length);
    if (!readAll(packet.data() + headerSize, length - headerSize)) {
        return Read::Closed;
    }
    if (std::string_view(role_.load()) != "new") {
        journalReceived(packet);
    }
    return Read::Packet;
}

void PeerConnection::journalReceived(const std::vector<std::uint8_t>& packet)
{
    journal_.packet(camera_, role_, "in", packet.data(), packet.size());
}

bool PeerConnection::sendPacket(const std::vector<std::uint8_t>& packet)
{
    // Held for the whole packet, pauses included, so that pieces of two packets never mix on the
    // wire.
    std::lock_guard lock(sendMutex_);
    journal_.packet(camera_, role_, "out", packet.data(), packet.size());
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    if (faults_.split() && packet.size() >= 3) {
        // Cut inside the header and inside the body, so every reader sees partial packets.
        const std::size_t first = 3;
        // A packet of 43 bytes is cut at 3 and 23, giving pieces of 3, 20 and 20 bytes. With
        // exactly 3 bytes the later pieces are empty and the send loop passes over them.
        const std::size_t second = first + (packet.size() - first) / 2;
        pieces = {{0, first}, {first, second}, {second, packet.size()}};
    } else {
        pieces = {{0, packet.size()}};
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::size_t at = pieces[i].first;
        while (at < pieces[i].second) {
            // send may take only part of a piece, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error return instead of a SIGPIPE that would end the process.
            const ssize_t sent
                = send(socket_, packet.data() + at, pieces[i].second - at, MSG_NOSIGNAL);
            if (sent > 0) {
                at += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                return false;
            }
        }
    }
    return true;
}

}  // namespace simcam
