#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/messaging/MessagePort.h"
#include "streamdeck/ESDBasePlugin.h"
#include "streamdeck/KeyImages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The scene keys: seven actions whose key-up asks the service for a scene, and whose keys show
// the scenes' state as the service pushes it on the StreamDeckCommand channel.
class OxwZodireDizoDezera final : public ESDBasePlugin {
public:
    // Listens for the service's pushes and asks for the key state.
    OxwZodireDizoDezera();
    // Stops the listener first, so that no push is handled afterwards.
    ~OxwZodireDizoDezera() override;

    void KeyDownForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;
    void KeyUpForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;
    void DialRotateForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;
    void WillAppearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;
    void WillDisappearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;
    void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
    void DeviceDidDisconnect(const std::string& device) override;
    void SendToPlugin(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override;

    void RequestStateUpdate();

    // The state listener's handler: answers every message with a response of its own.
    static void Callback(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user);

    void ApplyStreamDeckState(const oxwservice::common::protobuf::APICommand& command,
        oxwservice::common::protobuf::APIResponse& response);

    static constexpr size_t kActionCount = 7;
    // A push is a few dozen bytes; the cap keeps a hostile peer from making the parse costly.
    static constexpr int32_t kMaxPushLength = 65536;

private:
    // The index of the action in the action table; -1 for any other.
    static int ActionIndex(const std::string& action);
    void SetImage(const std::string& image, const std::string& context);

    MessagePort commandPort_;
    std::unique_ptr<MessagePort> stateListener_;
    std::mutex listMutex_;
    std::array<std::vector<std::string>, kActionCount> visibleContexts_;
    const KeyImages images_;
};
