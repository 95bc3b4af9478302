#pragma once

#include "upnp/detector/DetectorLinks.h"

namespace upnp {

// Writes each text as one message of the pairing service's event slot; a slot that is not there
// (the pairing service is not running) only costs a debug line.
class EventSlotWriter : public PairingEventSink {
public:
    static constexpr const char* kEventSlot
        = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_EVENT";

    void writeEvent(const std::string& text) override;
};

}  // namespace upnp
