#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

class ESDConnectionManager;

// The plug-in side of the Stream Deck connection: one operation per event the application sends
// for the plug-in's keys, all called on the thread that runs the connection's event loop.
class ESDBasePlugin {
public:
    ESDBasePlugin() = default;
    virtual ~ESDBasePlugin() = default;
    ESDBasePlugin(const ESDBasePlugin&) = delete;
    ESDBasePlugin& operator=(const ESDBasePlugin&) = delete;

    virtual void KeyDownForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;
    virtual void KeyUpForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;
    virtual void DialRotateForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;
    virtual void WillAppearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;
    virtual void WillDisappearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;
    virtual void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) = 0;
    virtual void DeviceDidDisconnect(const std::string& device) = 0;
    virtual void SendToPlugin(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
        = 0;

    // The plug-in's own threads may send images before the manager is set, so the pointer is
    // read and written atomically; null until then.
    void SetConnectionManager(ESDConnectionManager* manager) { connectionManager_ = manager; }
    ESDConnectionManager* ConnectionManager() const { return connectionManager_; }

private:
    std::atomic<ESDConnectionManager*> connectionManager_{nullptr};
};
