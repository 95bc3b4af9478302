#pragma once

#include "CameraSpec.h"
#include "FaultPlan.h"
#include "Journal.h"
#include "ObjectStore.h"
#include "PeerConnection.h"
#include "ResponderSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simcam {

// One simulated camera: a PTP/IP responder listening on its address and port, serving each
// initiator's command and event connections on threads of their own.
class SimCamera {
public:
    SimCamera(CameraSpec spec, Journal& journal, FaultPlan& faults);
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    bool start(std::string* error);
    void stop();
    // The port it listens on (the one asked for, or the one the system chose for port 0).
    std::uint16_t port() const { return port_; }
    const CameraSpec& spec() const { return spec_; }

    // Sends to every session with an event connection; the number of sessions reached.
    // Asked with the initiator's GUID (16 bytes as sent) at each Init Command Request; false
    // refuses the initiator.
    void setInitObserver(std::function<bool(const std::uint8_t* guid)> observer);

    int sendEvent(std::uint16_t code, const std::vector<std::uint32_t>& parameters);
    int sendProbe();

private:
    void acceptLoop();
    void serve(std::shared_ptr<PeerConnection> connection);
    void serveInitCommand(
        const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet);
    void serveInitEvent(
        const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet);
    void serveCompactInit(
        const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet);
    void forget(const std::shared_ptr<ResponderSession>& session);

    CameraSpec spec_;
    Journal& journal_;
    FaultPlan& faults_;
    ObjectStore store_;
    int listening_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> threads_;
    std::vector<std::shared_ptr<PeerConnection>> connections_;
    std::vector<std::shared_ptr<ResponderSession>> sessions_;
    // Connections of the compact dialect not yet known as an event connection, by peer port.
    std::map<std::uint16_t, std::shared_ptr<PeerConnection>> unclaimed_;
    std::map<PeerConnection*, std::shared_ptr<ResponderSession>> claimedEvents_;
    std::uint32_t nextConnectionNumber_ = 1;
    std::function<bool(const std::uint8_t* guid)> initObserver_;
};

}  // namespace simcam
