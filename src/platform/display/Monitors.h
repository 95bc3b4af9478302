#pragma once

#include <cstdint>

// The monitors of the desktop, as USER32 and GDI show them to a program that lists and copies
// them.
using HMONITOR = std::int64_t;
// The screen's device context; the desktop has one.
using HDC = void*;

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct MONITORINFOEXA {
    std::uint32_t cbSize = 0;
    RECT rcMonitor;
    RECT rcWork;
    std::uint32_t dwFlags = 0;
    char szDevice[32] = {};
};
inline constexpr std::uint32_t kMonitorInfoExASize = 72;

// The screen's device context (GetDC of the whole screen) and its release.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);

using MONITORENUMPROC = bool (*)(HMONITOR monitor, HDC dc, RECT* rect, std::intptr_t data);
// Calls the procedure for every monitor in the description's order until it returns false.
bool EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, std::intptr_t data);

// Fills the information of the monitor; false for an unknown monitor, a size field other than
// 72 or a monitor whose information is set to fail.
bool GetMonitorInfoA(HMONITOR monitor, MONITORINFOEXA* info);

// What BitBlt from the screen into a compatible bitmap and GetDIBits of that bitmap as 32-bit
// top-down rows give together: the screen's pixels in the rectangle, BGRA, rows of width x 4
// bytes into `pixels`; a point on no monitor is black. False for an empty rectangle.
bool CaptureScreen(HDC dc, const RECT& rect, std::uint8_t* pixels);
