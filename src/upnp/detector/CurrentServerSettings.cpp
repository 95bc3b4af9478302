/*
 * Reads the current server's detector settings through the settings getters, turning their result
 * codes into true or false and the target id list into separate strings.
 */
#include "upnp/detector/CurrentServerSettings.h"

#include "upnp/settings/WirelessSettings.h"
#include "upnp/settings/wsCurrentServer.h"

namespace upnp {

bool CurrentServerSettings::searchType(std::wstring* type)
{
    wchar_t buffer[kSettingTextChars] = {};
    std::uint32_t size = 0;
    if (getRegValue4SearchType(buffer, kSettingTextChars, &size) != kResultOk) {
        return false;
    }
    // Forces an end inside the buffer, because the assignment below copies up to the first NUL.
    buffer[kSettingTextChars - 1] = L'\0';
    *type = buffer;
    return true;
}

bool CurrentServerSettings::searchInterval(std::uint32_t* milliseconds)
{
    return getRegValue4SearchInterval(milliseconds) == kResultOk;
}

std::vector<std::wstring> CurrentServerSettings::targetIds()
{
    std::uint32_t count = 0;
    // Asks only for the length; the second call's result decides.
    getRegValue4KELTargetID(nullptr, 0, &count);
    // An empty value still has its two NULs.
    std::wstring multi(std::max<std::uint32_t>(count, 2), L'\0');
    if (getRegValue4KELTargetID(multi.data(), static_cast<std::uint32_t>(multi.size()), &count)
        != kResultOk) {
        return {};
    }
    return splitMultiString(multi);
}

bool CurrentServerSettings::protocolVersion(std::uint32_t* version)
{
    return getRegValue4ProtocolVer(version) == kResultOk;
}

bool CurrentServerSettings::pingInterval(std::uint32_t* milliseconds)
{
    return getRegValue4PinInterval(milliseconds) == kResultOk;
}

std::vector<std::wstring> splitMultiString(const std::wstring& multi)
{
    std::vector<std::wstring> entries;
    std::size_t at = 0;
    while (at < multi.size() && multi[at] != L'\0') {
        // Without a further NUL the entry runs to the end of the text, and the next position ends
        // the loop. A, NUL, BC, NUL, NUL gives A (0 to 1) and BC (2 to 4), then stops at 5.
        const std::size_t end = std::min(multi.find(L'\0', at), multi.size());
        entries.push_back(multi.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

}  // namespace upnp
