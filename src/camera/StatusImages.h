#pragma once

#include <string>

// Paths of the pictures shown while a camera is busy or disconnected: the product folder under
// the common application data folder; empty when that folder is unknown.
std::wstring GetBusyImagePath();
std::wstring GetNoDeviceImagePath();
