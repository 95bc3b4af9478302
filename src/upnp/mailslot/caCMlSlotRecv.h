#pragma once

#include "platform/mailslot/Mailslot.h"
#include "upnp/mailslot/caCMlSlotCommon.h"

#include <cstdint>
#include <memory>

// The receiving side of a channel: owns the mailslot, the message event (n + "-EVT") and the
// cancel event (n + "-CAN"), both auto reset. Recv is for one reading thread at a time.
class caCMlSlotRecv : public caCMlSlotCommon {
public:
    caCMlSlotRecv() = default;
    ~caCMlSlotRecv() override;

    // Creates what is missing of the slot and its events; ERROR_ALREADY_EXISTS as a system result
    // when another receiver owns the name. A failure ends the receiver.
    upnp::DetectorResult Start_Recv(std::wstring_view n);
    upnp::DetectorResult End_Recv();
    upnp::DetectorResult cancelRecv();
    // Waits up to timeoutMs for a message and reads it whole into buffer. A message that the
    // buffer cannot take (or any, without a buffer) stays waiting: buffer too small, with its size
    // in count. Cancelled when the cancel event came first; time-out; failure on a wake-up without
    // a message. The sender of a message read goes to sender when one is given.
    upnp::DetectorResult Recv(void* buffer, std::uint32_t size, std::uint32_t* count,
        std::uint32_t timeoutMs, MailslotSender* sender = nullptr);

private:
    // Creates the event n + suffix into handle unless it is there.
    upnp::DetectorResult createEvent(
        std::wstring_view n, std::wstring_view suffix, Sync::SyncHandle& handle);

    std::unique_ptr<Mailslot> slot_;
    Sync::SyncHandle cancelEvent_;
};
