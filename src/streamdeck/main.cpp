/*
 * Reads the command line, gives plug-in and connection manager to each other, runs the manager's
 * loop until it returns, then destroys the plug-in while the manager it was given still exists.
 */
#include "streamdeck/ESDConnectionManager.h"
#include "streamdeck/OxwZodireDizoDezera.h"
#include "streamdeck/PluginCommandLine.h"

#include <memory>

int main(int argc, char** argv)
{
    std::optional<PluginArguments> arguments = ParsePluginCommandLine(argc, argv);
    if (!arguments)
        return 1;
    auto plugin = std::make_unique<OxwZodireDizoDezera>();
    ESDConnectionManager manager(arguments->port, arguments->pluginUUID, arguments->registerEvent);
    manager.SetPlugin(plugin.get());
    plugin->SetConnectionManager(&manager);
    manager.Run();
    plugin.reset();
    return 0;
}
