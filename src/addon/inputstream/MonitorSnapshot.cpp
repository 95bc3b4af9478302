/*
 * Lists the monitors by letting the system call a procedure for each one, which copies that
 * monitor's pixels from the shared screen context into a new list item.
 */
#include "addon/inputstream/MonitorSnapshot.h"

#include <vector>

bool MonitorSnapshotProc(HMONITOR monitor, HDC hdc, RECT*, std::intptr_t list)
{
    MONITORINFOEXA info;
    // The size must be set before the call, which fails without it.
    info.cbSize = kMonitorInfoExASize;
    if (!GetMonitorInfoA(monitor, &info)) {
        return true;
    }
    auto item = std::make_unique<ScreenCaptureItem>();
    item->description = info.szDevice;
    item->windowId = monitor;
    item->isMonitor = true;
    const RECT& area = info.rcMonitor;
    // Monitors left of the primary one have negative coordinates: left -1920 and right 0 give
    // width 1920, so rows of 7680 bytes.
    const std::int64_t width = std::int64_t{area.right} - area.left;
    const std::int64_t height = std::int64_t{area.bottom} - area.top;
    if (width > 0 && height > 0) {
        const ImageGeometry geometry{
            std::uint32_t(width) * 4, 4, std::uint32_t(width), std::uint32_t(height)};
        std::vector<std::uint8_t> pixels(geometry.ByteSize());
        // When the copy fails, the item keeps its default empty image.
        if (CaptureScreen(hdc, area, pixels.data())) {
            item->image = std::make_unique<BasicBMP4>(geometry, pixels.data());
        }
    }
    reinterpret_cast<ScreenCaptureItemList*>(list)->push_back(std::move(item));
    return true;
}

ScreenCaptureItemList SnapshotMonitors()
{
    ScreenCaptureItemList list;
    HDC screen = GetDC(nullptr);
    EnumDisplayMonitors(
        screen, nullptr, MonitorSnapshotProc, reinterpret_cast<std::intptr_t>(&list));
    ReleaseDC(nullptr, screen);
    return list;
}
