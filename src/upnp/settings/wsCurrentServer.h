#pragma once

#include "upnp/support/DetectorResult.h"

#include <cstdint>

class wsSettingsService;

// What the detector's free functions reach through the one program object: its settings and the
// way to end the device manager's main loop. The program object sets
// it before any thread starts and clears it (null) after all have ended.
struct wsServerLinks {
    wsSettingsService* settings = nullptr;
    void (*stopDeviceMngr)(void* context) = nullptr;
    void* stopContext = nullptr;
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
