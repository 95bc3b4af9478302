#pragma once

#include "platform/mailslot/Mailslot.h"
#include "upnp/mailslot/caCMlSlotCommon.h"

#include <cstdint>
#include <memory>

// The sending side of a channel: opens the receiver's mailslot and message event; each Send is one
// message followed by the event. Send may be called from any thread.
class caCMlSlotSend : public caCMlSlotCommon {
public:
    static constexpr std::size_t kAnsiNameMaxChars = 260;

    caCMlSlotSend() = default;
    ~caCMlSlotSend() override;

    // ERROR_FILE_NOT_FOUND as a system result while no receiver owns the name. A failure ends
    // the sender.
    upnp::DetectorResult Start_Send(std::wstring_view n);
    // An ANSI name, of which at most 260 characters are used; invalid argument without one.
    upnp::DetectorResult Start_Send(const char* n);
    upnp::DetectorResult Send(const void* data, std::uint32_t size, std::uint32_t* written);
    upnp::DetectorResult End_Send();

private:
    std::unique_ptr<MailslotWriter> slot_;
};
