#pragma once

#include "FaultPlan.h"
#include "Journal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace simcam {

// One TCP connection of an initiator to a camera: whole packets in and out, each journalled.
class PeerConnection {
public:
    PeerConnection(
        int socket, std::string camera, std::uint32_t dialect, Journal& journal, FaultPlan& faults);
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    enum class Read { Packet, Closed, Idle };
    // Reads one whole packet, waiting at most timeoutMs for its first byte (negative: until the
    // connection closes or shutdown is called). A length below the header or above 64 MiB
    // counts as a broken link.
    Read readPacket(std::vector<std::uint8_t>& packet, int timeoutMs);
    // Sends one packet whole; with the split fault, in three pieces with pauses between.
    bool sendPacket(const std::vector<std::uint8_t>& packet);
    // The first packet is read before the connection's role is known; it is journalled once the
    // role is set.
    void setRole(const char* role) { role_ = role; }
    void journalReceived(const std::vector<std::uint8_t>& packet);
    const char* role() const { return role_; }
    std::uint16_t peerPort() const { return peerPort_; }
    // Ends every read and send; the socket is closed by the destructor.
    void shutdown();

private:
    bool readAll(std::uint8_t* to, std::size_t n);

    int socket_;
    std::string camera_;
    std::uint32_t dialect_;
    Journal& journal_;
    FaultPlan& faults_;
    std::mutex sendMutex_;
    std::atomic<const char*> role_{"new"};
    std::uint16_t peerPort_ = 0;
};

}  // namespace simcam
