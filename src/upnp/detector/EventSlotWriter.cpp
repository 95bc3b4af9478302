/*
 * Opens the mailslot anew for each text and sends it without a terminating NUL; a failure is
 * logged, not returned.
 */
#include "upnp/detector/EventSlotWriter.h"

#include "platform/mailslot/Mailslot.h"
#include "upnp/log/dbgOut.h"

namespace upnp {

void EventSlotWriter::writeEvent(const std::string& text)
{
    const std::unique_ptr<MailslotWriter> slot = MailslotWriter::Open(kEventSlot);
    if (!slot || !slot->Write(text.data(), text.size())) {
        dbgOut("writeEvent |[FAILED] text=%s", text.c_str());
    }
}

}  // namespace upnp
