/*
 * Turns the plugin callbacks overridden here into text lines that a test can compare as plain
 * strings. Callbacks that carry an action go through Record, the two device callbacks build their
 * line themselves, and both paths end in Add, which appends to one list. Add and Calls take the
 * same mutex, so a test may read the list while another thread delivers callbacks.
 */
#pragma once

#include "streamdeck/ESDBasePlugin.h"

#include <mutex>
#include <string>
#include <vector>

// Records every operation the connection calls, with its arguments, one line each.
class RecordingPlugin final : public ESDBasePlugin {
public:
    void KeyDownForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("KeyDownForAction", action, context, payload, device);
    }
    void KeyUpForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("KeyUpForAction", action, context, payload, device);
    }
    void DialRotateForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("DialRotateForAction", action, context, payload, device);
    }
    void WillAppearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("WillAppearForAction", action, context, payload, device);
    }
    void WillDisappearForAction(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("WillDisappearForAction", action, context, payload, device);
    }
    void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override
    {
        Add("DeviceDidConnect(" + device + "," + deviceInfo.dump() + ")");
    }
    void DeviceDidDisconnect(const std::string& device) override
    {
        Add("DeviceDidDisconnect(" + device + ")");
    }
    void SendToPlugin(const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device) override
    {
        Record("SendToPlugin", action, context, payload, device);
    }

    // Returns a copy made under the lock, so the caller can go through it while further calls are
    // added; a later call shows up in a fresh copy.
    std::vector<std::string> Calls()
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Yields for example KeyDownForAction(act,ctx,{"a":1},dev): dump() without arguments writes
    // compact JSON, with no spaces or line breaks. Commas inside the fields are not escaped, so
    // compare whole lines rather than splitting them.
    void Record(const char* operation, const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
    {
        Add(std::string(operation) + "(" + action + "," + context + "," + payload.dump() + ","
            + device + ")");
    }
    void Add(std::string call)
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};
