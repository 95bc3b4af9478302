#pragma once

#include "CameraSpec.h"
#include "FaultPlan.h"
#include "Journal.h"
#include "ObjectStore.h"
#include "PeerConnection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace simcam {

// The responder side of one initiator's session: it answers the operations that arrive on the
// command connection and sends events and probes on the event connection.
class ResponderSession {
public:
    ResponderSession(const CameraSpec& spec, std::uint32_t connectionNumber, ObjectStore& store,
        FaultPlan& faults, Journal& journal, const std::atomic<bool>& stopping);

    std::uint32_t connectionNumber() const { return connectionNumber_; }
    void attachEvent(std::shared_ptr<PeerConnection> event);
    bool hasEvent() const;

    // Serves the command connection until it closes.
    void serveCommand(PeerConnection& command);
    // Reads the event connection until it closes: probe responses and, for 1.0, cancels.
    void serveEvent(PeerConnection& event);

    bool sendEvent(std::uint16_t code, const std::vector<std::uint32_t>& parameters);
    bool sendProbe();
    void closeBoth();

private:
    struct Reply {
        std::uint16_t code = 0x2001;
        std::vector<std::uint32_t> parameters;
        bool hasData = false;
        std::vector<std::uint8_t> data;
        // GetObject: the object streamed from the store instead of data.
        std::uint32_t objectHandle = 0;
        std::uint64_t objectSize = 0;
    };
    struct Request {
        std::uint16_t code = 0;
        std::uint32_t transactionId = 0;
        std::vector<std::uint32_t> parameters;
        bool dataOut = false;
        std::uint64_t dataOutSize = 0;  // the compact dialect's request carries it
    };

    bool parseRequest(const std::vector<std::uint8_t>& packet, Request* request) const;
    void handle(PeerConnection& command, const Request& request);
    bool receiveDataOut(
        PeerConnection& command, const Request& request, std::vector<std::uint8_t>* data);
    Reply execute(const Request& request, const std::vector<std::uint8_t>& dataOut);
    // Sends the data-in phase; false when it was cut short (drop, cancel) and the reply is done.
    bool sendDataIn(PeerConnection& command, const Request& request, const Reply& reply,
        const std::vector<FaultPlan::OperationFault>& faults);
    bool cancelArrived(PeerConnection& command, std::uint32_t transactionId);
    // Reads the command connection until a Cancel comes, then answers Transaction Cancelled.
    void awaitCancel(PeerConnection& command, std::uint32_t transactionId);
    void sendResponse(PeerConnection& command, std::uint32_t transactionId, std::uint16_t code,
        const std::vector<std::uint32_t>& parameters);
    bool is2200() const { return spec_.dialect == 0x2200; }

    const CameraSpec& spec_;
    const std::uint32_t connectionNumber_;
    ObjectStore& store_;
    FaultPlan& faults_;
    Journal& journal_;
    const std::atomic<bool>& stopping_;
    bool sessionOpen_ = false;
    std::atomic<std::uint32_t> cancelOnEvent_{0};
    std::atomic<bool> cancelOnEventSeen_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<PeerConnection> event_;
    PeerConnection* command_ = nullptr;
};

}  // namespace simcam
