#pragma once

#include "upnp/support/DetectorResult.h"

#include <cstdint>

class wsSettingsService;
class mfMAPFILE_OBJ;

// What the detector's free functions reach through the one program object: its settings, the
// way to end the device manager's main loop and its shared-memory log. The program object sets
// it before any thread starts and clears it (null) after all have ended.
struct wsServerLinks {
    wsSettingsService* settings = nullptr;
    void (*stopDeviceMngr)(void* context) = nullptr;
    void* stopContext = nullptr;
    mfMAPFILE_OBJ* log = nullptr;
};

void wsSetCurrentServer(const wsServerLinks* links);

// The settings getters of the current server; kResultNoServer without one.
upnp::DetectorResult getRegValue4PinInterval(std::uint32_t* value);
upnp::DetectorResult getRegValue4SearchInterval(std::uint32_t* value);
upnp::DetectorResult getRegValue4ProtocolVer(std::uint32_t* value);
upnp::DetectorResult getRegValue4AcceptMax(std::uint32_t* value);
upnp::DetectorResult getRegValue4EnableAnonymousConnection(std::uint32_t* value);
upnp::DetectorResult getRegValue4SearchType(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size);
upnp::DetectorResult getRegValue4KELTargetID(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* count);

// Ends the device manager's main loop; false without a current server.
bool wsStopDeviceMngr();
// Whether a user is logged on to an active session; the name is copied when it fits in capacity
// characters, its length (with the NUL) reported. A failed session query is logged: false.
bool wsIsLogon(wchar_t* userName, std::uint32_t capacity, std::uint32_t* length);

// Takes and gives back the named mutex of the current server's shared-memory log: the wait's
// result, 258 (time-out) without a current server or log.
std::uint32_t wsLockLog(std::uint32_t timeoutMs);
void wsUnlockLog();

// Formats a trace line (at most 999 characters) for wsTraceLineA.
void wsTraceA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends "[W|HH:MM:SS.mmm]" in local time, the text and a line end to the current server's
// shared-memory log; nothing without one.
void wsTraceLineA(const char* text);
// The trace hook the program installs for the session functions' lines.
void wsTraceHook(const wchar_t* line);
