#pragma once

#include "upnp/mailslot/caCMlSlotSendEx.h"

#include <cstdint>
#include <string>

// A client registered with the device server: its mailslot and the sender opened on it.
class CCvxClient {
public:
    // The ANSI name ends at its terminator within nameBytes; uid is the user who registered.
    CCvxClient(const char* ansiName, std::size_t nameBytes, std::uint32_t uid);

    std::uint32_t handle() const { return handle_; }
    std::uint32_t uid() const { return uid_; }
    const std::wstring& name() const { return name_; }
    // A failed write is the caller's to ignore or report.
    upnp::DetectorResult send(const void* message, std::uint32_t size);

private:
    const std::uint32_t handle_;
    const std::uint32_t uid_;
    std::wstring name_;
    caCMlSlotSendEx sender_;
};
