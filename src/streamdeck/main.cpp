#include "streamdeck/ESDBasePlugin.h"
#include "streamdeck/ESDConnectionManager.h"
#include "streamdeck/PluginCommandLine.h"

#include <memory>

namespace {

// Serves the connection until the scene keys' plug-in takes its place: it takes every event and
// answers none.
class PassivePlugin final : public ESDBasePlugin {
public:
    void KeyDownForAction(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
    void KeyUpForAction(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
    void DialRotateForAction(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
    void WillAppearForAction(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
    void WillDisappearForAction(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
    void DeviceDidConnect(const std::string&, const nlohmann::json&) override { }
    void DeviceDidDisconnect(const std::string&) override { }
    void SendToPlugin(
        const std::string&, const std::string&, const nlohmann::json&, const std::string&) override
    { }
};

}  // namespace

int main(int argc, char** argv)
{
    std::optional<PluginArguments> arguments = ParsePluginCommandLine(argc, argv);
    if (!arguments)
        return 1;
    auto plugin = std::make_unique<PassivePlugin>();
    ESDConnectionManager manager(arguments->port, arguments->pluginUUID, arguments->registerEvent);
    manager.SetPlugin(plugin.get());
    plugin->SetConnectionManager(&manager);
    manager.Run();
    plugin.reset();
    return 0;
}
