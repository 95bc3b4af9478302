#pragma once

#include "platform/sync/ObjectName.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/support/DetectorResult.h"

#include <string>
#include <string_view>

// What both sides of a detector mailslot channel hold: the security of the channel's objects
// (open to every process, so that clients of any user reach the detector) and the message event
// that a sender sets after each write.
class caCMlSlotCommon {
public:
    virtual ~caCMlSlotCommon() = default;
    caCMlSlotCommon(const caCMlSlotCommon&) = delete;
    caCMlSlotCommon& operator=(const caCMlSlotCommon&) = delete;

protected:
    caCMlSlotCommon() = default;

    upnp::DetectorResult createSecAttr();
    void freeSecAttr();
    ObjectSecurity security() const { return security_; }

    // "\\.\mailslot\" + n, written to the debug target; invalid argument without n.
    upnp::DetectorResult makeSlotName(std::wstring_view n, std::wstring& name) const;
    // n + suffix; invalid argument without n.
    upnp::DetectorResult makeObjectName(
        std::wstring_view n, std::wstring_view suffix, std::wstring& name) const;

    // The first steps of both sides' start: the security, then, unless a slot is open, the slot
    // name and openSlot(name) (false: the last error as a system result); a debug line names the
    // slot of the method.
    template <typename OpenSlot>
    upnp::DetectorResult prepareSlot(
        std::wstring_view n, bool slotOpen, const char* method, OpenSlot openSlot)
    {
        upnp::DetectorResult result = createSecAttr();
        if (result != upnp::kResultOk || slotOpen) {
            return result;
        }
        std::wstring name;
        result = makeSlotName(n, name);
        if (result != upnp::kResultOk) {
            return result;
        }
        if (!openSlot(name)) {
            return lastSystemResult();
        }
        slotName_ = name;
        logSlot(method);
        return upnp::kResultOk;
    }
    static upnp::DetectorResult lastSystemResult();
    void logSlot(const char* method) const;

    Sync::SyncHandle messageEvent_;
    std::wstring slotName_;

private:
    bool secAttrBuilt_ = false;
    ObjectSecurity security_ = ObjectSecurity::Default;
};
