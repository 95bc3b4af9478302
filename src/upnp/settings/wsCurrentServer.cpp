#include "upnp/settings/wsCurrentServer.h"

#include "upnp/log/dbgOut.h"
#include "upnp/settings/wsSettingsService.h"
#include "upnp/sys/sSubNT.h"

#include <mutex>

using namespace upnp;

namespace {

std::mutex& linksMutex()
{
    static std::mutex mutex;
    return mutex;
}

wsServerLinks& links()
{
    static wsServerLinks current;
    return current;
}

wsSettingsService* currentSettings()
{
    std::lock_guard lock(linksMutex());
    return links().settings;
}

template <typename Getter, typename... Arguments>
DetectorResult withSettings(Getter getter, Arguments... arguments)
{
    wsSettingsService* settings = currentSettings();
    return settings != nullptr ? (settings->*getter)(arguments...) : kResultNoServer;
}

}  // namespace

void wsSetCurrentServer(const wsServerLinks* server)
{
    std::lock_guard lock(linksMutex());
    links() = server != nullptr ? *server : wsServerLinks{};
}

DetectorResult getRegValue4PinInterval(std::uint32_t* value)
{
    return withSettings(&wsSettingsService::getRegValue4PinInterval, value);
}

DetectorResult getRegValue4SearchInterval(std::uint32_t* value)
{
    return withSettings(&wsSettingsService::getRegValue4SearchInterval, value);
}

DetectorResult getRegValue4ProtocolVer(std::uint32_t* value)
{
    return withSettings(&wsSettingsService::getRegValue4ProtocolVer, value);
}

DetectorResult getRegValue4AcceptMax(std::uint32_t* value)
{
    return withSettings(&wsSettingsService::getRegValue4AcceptMax, value);
}

DetectorResult getRegValue4EnableAnonymousConnection(std::uint32_t* value)
{
    return withSettings(&wsSettingsService::getRegValue4EnableAnonymousConnection, value);
}

DetectorResult getRegValue4SearchType(wchar_t* buffer, std::uint32_t capacity, std::uint32_t* size)
{
    return withSettings(&wsSettingsService::getRegValue4SearchType, buffer, capacity, size);
}

DetectorResult getRegValue4KELTargetID(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* count)
{
    return withSettings(&wsSettingsService::getRegValue4KELTargetID, buffer, capacity, count);
}

bool wsStopDeviceMngr()
{
    wsServerLinks server;
    {
        std::lock_guard lock(linksMutex());
        server = links();
    }
    if (server.stopDeviceMngr == nullptr) {
        return false;
    }
    server.stopDeviceMngr(server.stopContext);
    return true;
}

bool wsIsLogon(wchar_t* userName, std::uint32_t capacity, std::uint32_t* length)
{
    bool loggedOn = false;
    const HRESULT result = sSubNT_isLogon(&loggedOn, userName, capacity, length);
    if (result != S_OK) {
        dbgOut("wsIsLogon |[FAILED] sSubNT_isLogon() hr=0x%.8x", result);
        return false;
    }
    return loggedOn;
}
