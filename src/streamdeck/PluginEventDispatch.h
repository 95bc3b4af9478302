#pragma once

struct PluginEvent;
class ESDBasePlugin;

// Calls the plug-in operation that the event names; other events, the empty one included, call
// nothing. True when an operation was called.
bool DispatchPluginEvent(const PluginEvent& event, ESDBasePlugin& plugin);
