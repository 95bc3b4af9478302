/*
 * Turns a parsed event into one call on the plug-in by comparing its name with a fixed chain of
 * strings. The match is exact, case and spaces included. Events about an action pass on action,
 * context, payload and device; the two device events pass the device, and on connect its
 * deviceInfo too.
 */
#include "streamdeck/PluginEventDispatch.h"

#include "streamdeck/ESDBasePlugin.h"
#include "streamdeck/PluginMessages.h"

bool DispatchPluginEvent(const PluginEvent& e, ESDBasePlugin& plugin)
{
    if (e.event == "keyDown")
        plugin.KeyDownForAction(e.action, e.context, e.payload, e.device);
    else if (e.event == "keyUp")
        plugin.KeyUpForAction(e.action, e.context, e.payload, e.device);
    else if (e.event == "dialRotate")
        plugin.DialRotateForAction(e.action, e.context, e.payload, e.device);
    else if (e.event == "willAppear")
        plugin.WillAppearForAction(e.action, e.context, e.payload, e.device);
    else if (e.event == "willDisappear")
        plugin.WillDisappearForAction(e.action, e.context, e.payload, e.device);
    else if (e.event == "deviceDidConnect")
        plugin.DeviceDidConnect(e.device, e.deviceInfo);
    else if (e.event == "deviceDidDisconnect")
        plugin.DeviceDidDisconnect(e.device);
    else if (e.event == "sendToPlugin")
        plugin.SendToPlugin(e.action, e.context, e.payload, e.device);
    else
        return false;
    return true;
}
