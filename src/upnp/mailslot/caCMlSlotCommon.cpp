/*
 * Builds the object names and holds the security setting that the sending and receiving sides
 * share. The setting is Everyone from createSecAttr until freeSecAttr puts Default back, so a side
 * creates its objects between the two.
 */
#include "upnp/mailslot/caCMlSlotCommon.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "upnp/log/dbgOut.h"

using namespace upnp;

DetectorResult caCMlSlotCommon::createSecAttr()
{
    if (!secAttrBuilt_) {
        security_ = ObjectSecurity::Everyone;
        secAttrBuilt_ = true;
    }
    return kResultOk;
}

void caCMlSlotCommon::freeSecAttr()
{
    secAttrBuilt_ = false;
    security_ = ObjectSecurity::Default;
}

DetectorResult caCMlSlotCommon::makeSlotName(std::wstring_view n, std::wstring& name) const
{
    if (n.empty()) {
        return kResultInvalidArg;
    }
    name = L"\\\\.\\mailslot\\";
    name.append(n);
    dbgOut("makeSlotName |  %s", WideToUtf8(name).c_str());
    return kResultOk;
}

DetectorResult caCMlSlotCommon::makeObjectName(
    std::wstring_view n, std::wstring_view suffix, std::wstring& name) const
{
    if (n.empty()) {
        return kResultInvalidArg;
    }
    name.assign(n);
    name.append(suffix);
    return kResultOk;
}

// Reads the last error, so call it directly after the call that failed, before another call can
// change it.
DetectorResult caCMlSlotCommon::lastSystemResult()
{
    return systemResult(Win32::GetLastError());
}

void caCMlSlotCommon::logSlot(const char* method) const
{
    dbgOut("%s |  slot=%s", method, WideToUtf8(slotName_).c_str());
}
