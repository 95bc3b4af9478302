#pragma once

#include "platform/display/Monitors.h"
#include "quor/BasicBMP4.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

// One monitor of the screen-capture list: its device name, its handle (what the user interface
// passes back to capture it) and a copy of its screen at full size.
struct ScreenCaptureItem {
    std::string description;
    HMONITOR windowId = 0;
    std::unique_ptr<BasicBMP4> image = std::make_unique<BasicBMP4>();
    bool isMonitor = true;
};

using ScreenCaptureItemList = std::deque<std::unique_ptr<ScreenCaptureItem>>;

// The monitor enumeration's procedure: appends the monitor, with its screen copied from its own
// rectangle, to the list that `list` points at; a monitor without information is left out.
// Always goes on with the next monitor.
bool MonitorSnapshotProc(HMONITOR monitor, HDC hdc, RECT* rect, std::intptr_t list);

// Every monitor of the screen, in enumeration order.
ScreenCaptureItemList SnapshotMonitors();
