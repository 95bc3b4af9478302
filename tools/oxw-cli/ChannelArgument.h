#pragma once

#include <string>

// The channel name for a PORT or NAME argument: a port in decimal is registered under its own
// text, a NAME is a fixed channel's suffix ("Command", "CameraEvent"). Empty when it is neither.
std::string ChannelFromArgument(const std::string& argument);
