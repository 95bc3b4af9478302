/*
 * Implements the sending side of a channel: Start_Send opens the receiver's slot and its message
 * event, and Send writes one message and then signals it. Both objects must exist already, so the
 * receiver starts first.
 */
#include "upnp/mailslot/caCMlSlotSend.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "upnp/log/dbgOut.h"

using namespace upnp;

caCMlSlotSend::~caCMlSlotSend()
{
    End_Send();
}

DetectorResult caCMlSlotSend::Start_Send(std::wstring_view n)
{
    DetectorResult result
        = prepareSlot(n, slot_ != nullptr, "Start_Send", [this](const std::wstring& name) {
              slot_ = MailslotWriter::Open(ObjectName(name));
              return slot_ != nullptr;
          });
    if (result == kResultOk && !messageEvent_) {
        std::wstring eventName;
        result = makeObjectName(n, L"-EVT", eventName);
        if (result == kResultOk) {
            messageEvent_ = Sync::OpenEvent(ObjectName(eventName));
            if (!messageEvent_) {
                result = lastSystemResult();
            }
        }
    }
    // A slot opened before the event failed is closed again here.
    if (result != kResultOk) {
        dbgOut("Start_Send |[FAILED] result=0x%.8x", result);
        End_Send();
    }
    return result;
}

DetectorResult caCMlSlotSend::Start_Send(const char* n)
{
    if (n == nullptr) {
        return kResultInvalidArg;
    }
    std::wstring name = Utf8ToWide(n);
    // The limit is applied after the conversion, so it counts wide characters, not bytes of the
    // ANSI name.
    if (name.size() > kAnsiNameMaxChars) {
        name.resize(kAnsiNameMaxChars);
    }
    return Start_Send(std::wstring_view(name));
}

DetectorResult caCMlSlotSend::Send(const void* data, std::uint32_t size, std::uint32_t* written)
{
    if (written != nullptr) {
        *written = 0;
    }
    if (slot_ == nullptr || !messageEvent_) {
        return systemResult(Win32::kErrorInvalidHandle);
    }
    dbgOut("Send |  slot=%s size=%u", WideToUtf8(slotName_).c_str(), size);
    // The message is written before the event is set, so a receiver that wakes finds it in the
    // slot.
    if (!slot_->Write(data, size)) {
        return lastSystemResult();
    }
    // Set before the event is signalled: if signalling fails, the result is an error but written
    // still shows that the message is in the slot.
    if (written != nullptr) {
        *written = size;
    }
    if (!Sync::SetEvent(messageEvent_)) {
        return lastSystemResult();
    }
    return kResultOk;
}

DetectorResult caCMlSlotSend::End_Send()
{
    logSlot("End_Send");
    messageEvent_.Close();
    slot_.reset();
    slotName_.clear();
    freeSecAttr();
    return kResultOk;
}
