/*
 * Implements the receiving side of a channel: Start_Recv creates the slot and two events, Recv
 * waits on the events and then reads the slot, and End_Recv drops all of it. An auto-reset event
 * can stand for several messages, so Recv sets it again whenever messages remain.
 */
#include "upnp/mailslot/caCMlSlotRecv.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "upnp/log/dbgOut.h"

#include <vector>

using namespace upnp;

caCMlSlotRecv::~caCMlSlotRecv()
{
    cancelRecv();
    End_Recv();
}

DetectorResult caCMlSlotRecv::Start_Recv(std::wstring_view n)
{
    DetectorResult result
        = prepareSlot(n, slot_ != nullptr, "Start_Recv", [this](const std::wstring& name) {
              slot_ = Mailslot::Create(ObjectName(name), 0, 0, security());
              return slot_ != nullptr;
          });
    // Events that exist are kept, so a repeated Start_Recv on a running receiver changes nothing.
    if (result == kResultOk) {
        result = createEvent(n, L"-EVT", messageEvent_);
    }
    if (result == kResultOk) {
        result = createEvent(n, L"-CAN", cancelEvent_);
    }
    // A failure at any step also gives up what earlier steps made, so the receiver is never left
    // half started.
    if (result != kResultOk) {
        dbgOut("Start_Recv |[FAILED] result=0x%.8x", result);
        End_Recv();
    }
    return result;
}

DetectorResult caCMlSlotRecv::createEvent(
    std::wstring_view n, std::wstring_view suffix, Sync::SyncHandle& handle)
{
    if (handle) {
        return kResultOk;
    }
    std::wstring name;
    const DetectorResult result = makeObjectName(n, suffix, name);
    if (result != kResultOk) {
        return result;
    }
    // Auto reset and not set at first: each wake-up uses up the event.
    handle = Sync::CreateEvent(false, false, ObjectName(name), security());
    return handle ? kResultOk : lastSystemResult();
}

DetectorResult caCMlSlotRecv::End_Recv()
{
    logSlot("End_Recv");
    cancelEvent_.Close();
    messageEvent_.Close();
    slot_.reset();
    slotName_.clear();
    freeSecAttr();
    return kResultOk;
}

DetectorResult caCMlSlotRecv::cancelRecv()
{
    return Sync::SetEvent(cancelEvent_) ? kResultOk : lastSystemResult();
}

DetectorResult caCMlSlotRecv::Recv(void* buffer, std::uint32_t size, std::uint32_t* count,
    std::uint32_t timeoutMs, MailslotSender* sender)
{
    if (slot_ == nullptr || !messageEvent_ || !cancelEvent_) {
        return systemResult(Win32::kErrorInvalidHandle);
    }
    // The order fixes the results below: 0 is the cancel event, 1 the message event.
    const std::uint32_t woken
        = Sync::WaitForObjects({cancelEvent_, messageEvent_}, false, timeoutMs);
    if (woken == 0) {
        return kResultCancelled;
    }
    if (woken == Sync::kWaitTimeout) {
        return kResultTimeout;
    }
    if (woken != 1) {
        return lastSystemResult();
    }
    MailslotInfo info;
    if (!slot_->GetInfo(info)) {
        return lastSystemResult();
    }
    if (info.nextSize == kMailslotNoMessage) {
        return kResultFailed;
    }
    if (info.nextSize == 0) {
        // An empty message carries no header; left in the slot it would be reported again and
        // again, so it is taken out like a wake-up without a message.
        std::vector<std::uint8_t> empty;
        slot_->Read(empty);
        dbgOut("Recv |[WARNING] empty message dropped slot=%s", WideToUtf8(slotName_).c_str());
        // The wait has already used up the event, so a message queued behind the empty one needs
        // it set again.
        if (slot_->GetInfo(info) && info.messageCount > 0) {
            Sync::SetEvent(messageEvent_);
        }
        return kResultFailed;
    }
    if (buffer == nullptr || size < info.nextSize) {
        // The message stays in the slot, so its event stays set for the read that takes it.
        Sync::SetEvent(messageEvent_);
        // Without count the size cannot be reported, but the message still waits and its event is
        // set.
        if (count == nullptr) {
            return kResultInvalidArg;
        }
        *count = info.nextSize;
        return kResultBufferTooSmall;
    }
    std::uint32_t read = 0;
    if (!slot_->Read(buffer, size, read, sender)) {
        return lastSystemResult();
    }
    dbgOut("Recv |  slot=%s read=%u", WideToUtf8(slotName_).c_str(), read);
    if (count != nullptr) {
        *count = read;
    }
    // Two sends before one Recv leave the event set only once. After the first message is read,
    // setting it again lets the next Recv find the second.
    if (slot_->GetInfo(info) && info.messageCount > 0) {
        Sync::SetEvent(messageEvent_);
    }
    return kResultOk;
}
