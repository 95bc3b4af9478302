// Frames the Stream Deck application sends the plug-in: the first byte picks the frame kind, the
// rest is the frame. No input may crash the plug-in's message handling, a binary frame calls
// nothing, and every call made is the one the message's event names, with its strings.
#include "streamdeck/ESDBasePlugin.h"
#include "streamdeck/ESDConnectionManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Call {
    int count = 0;
    std::string event;
    std::string action;
    std::string context;
    std::string device;
};

class CheckingPlugin final : public ESDBasePlugin {
public:
    Call call;

    void KeyDownForAction(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("keyDown", a, c, p, d);
    }
    void KeyUpForAction(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("keyUp", a, c, p, d);
    }
    void DialRotateForAction(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("dialRotate", a, c, p, d);
    }
    void WillAppearForAction(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("willAppear", a, c, p, d);
    }
    void WillDisappearForAction(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("willDisappear", a, c, p, d);
    }
    void DeviceDidConnect(const std::string& d, const nlohmann::json& info) override
    {
        Check(info.is_null() || info.is_object());
        Record("deviceDidConnect", {}, {}, nullptr, d);
    }
    void DeviceDidDisconnect(const std::string& d) override
    {
        Record("deviceDidDisconnect", {}, {}, nullptr, d);
    }
    void SendToPlugin(const std::string& a, const std::string& c, const nlohmann::json& p,
        const std::string& d) override
    {
        Record("sendToPlugin", a, c, p, d);
    }

private:
    void Record(const char* event, const std::string& action, const std::string& context,
        const nlohmann::json& payload, const std::string& device)
    {
        Check(payload.is_null() || payload.is_object());
        // Writing the payload walks all of it, as a plug-in may.
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        call = {call.count + 1, event, action, context, device};
    }
};

std::string Member(const nlohmann::json& message, const char* name)
{
    auto member = message.find(name);
    return member != message.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool text = (data[0] & 1) == 0;
    const std::string frame(reinterpret_cast<const char*>(data + 1), size - 1);

    CheckingPlugin plugin;
    ESDConnectionManager manager(28196, "U", "registerPlugin");
    manager.SetPlugin(&plugin);
    manager.OnMessage(
        text ? ESDConnectionManager::FrameKind::kText : ESDConnectionManager::FrameKind::kOther,
        frame);

    Check(plugin.call.count <= 1);
    if (plugin.call.count == 0)
        return 0;
    Check(text);
    // A message that called anything is shallow enough to read again here.
    const nlohmann::json message = nlohmann::json::parse(frame, nullptr, false);
    Check(message.is_object());
    const Call& call = plugin.call;
    Check(Member(message, "event") == call.event);
    Check(Member(message, "device") == call.device);
    if (call.event != "deviceDidConnect" && call.event != "deviceDidDisconnect") {
        Check(Member(message, "action") == call.action);
        Check(Member(message, "context") == call.context);
    }
    return 0;
}
