#pragma once

#include "pairing/OxwWiFiPairing.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MessagePort;

namespace oxwservice::common::protobuf {
class APICommand;
class APIResponse;
}  // namespace oxwservice::common::protobuf

// The pairing service's command endpoint on the PairingCommand channel: answers the user
// interface's pairing commands from the tables of OxwWiFiPairing, and the service's clear and
// shutdown commands.
class APIPairingCommandManager : public OxwWiFiPairing {
public:
    // Runs Initialize (a second at least) and registers the fixed channel names.
    APIPairingCommandManager();
    ~APIPairingCommandManager() override;

    // Listens on the PairingCommand channel and takes the log level from the service. False,
    // with one error line, when another program holds the channel's port.
    bool StartListening();
    void StopListening();

    bool IsStopRequested() const { return stop_.load(); }

    static void Callback(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* manager);

    // One request's answer, as Callback serialises it.
    void Answer(
        const uint8_t* data, int32_t length, oxwservice::common::protobuf::APIResponse& response);

private:
    void GetUnpairedList(oxwservice::common::protobuf::APIResponse& response);
    void GetPairedList(oxwservice::common::protobuf::APIResponse& response);
    void GetPairedHistoryList(oxwservice::common::protobuf::APIResponse& response);
    void PairCamera(const oxwservice::common::protobuf::APICommand& command,
        oxwservice::common::protobuf::APIResponse& response);

    std::unique_ptr<MessagePort> listener_;
    std::atomic<bool> stop_{false};
};
