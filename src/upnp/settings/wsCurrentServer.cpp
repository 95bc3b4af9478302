/*
 * Gives code that holds no server object access to the current one: its settings, its log and its
 * stop callback. wsSetCurrentServer stores a copy of the links under a mutex, and the free
 * functions take the pointer they need under the same mutex and use it after releasing it. The
 * objects behind the links are not owned here, so they must outlive the calls that use them. Trace
 * lines get a local time stamp and go to the linked log, or nowhere when there is none.
 */
#include "upnp/settings/wsCurrentServer.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"
#include "upnp/log/mfMAPFILE_OBJ.h"
#include "upnp/settings/wsSettingsService.h"
#include "upnp/sys/sSubNT.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

using namespace upnp;

namespace {

// Made on first use, so that it also works for callers that run during static initialisation.
std::mutex& linksMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold linksMutex for as long as they use the reference.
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

constexpr std::size_t kTraceMaxChars = 999;

// Calls a member getter on the current service, or answers kResultNoServer. The getter runs
// without linksMutex, so waiting for the settings lock doesn't block wsSetCurrentServer.
template <typename Getter, typename... Arguments>
DetectorResult withSettings(Getter getter, Arguments... arguments)
{
    wsSettingsService* settings = currentSettings();
    return settings != nullptr ? (settings->*getter)(arguments...) : kResultNoServer;
}

mfMAPFILE_OBJ* currentLog()
{
    std::lock_guard lock(linksMutex());
    return links().log;
}

}  // namespace

void wsSetCurrentServer(const wsServerLinks* server)
{
    std::lock_guard lock(linksMutex());
    // Null puts back empty links, after which the functions here find no server.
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
        // The callback and its context are copied together, so they belong to the same server. The
        // call is made after the mutex is released, so the callback may itself use functions that
        // take it.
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
    // A failed query counts as nobody being logged on, and the failure is written to the debug
    // output.
    if (result != S_OK) {
        dbgOut("wsIsLogon |[FAILED] sSubNT_isLogon() hr=0x%.8x", result);
        return false;
    }
    return loggedOn;
}

void wsTraceA(const char* format, ...)
{
    if (format == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::string text = dbgFormatText(format, arguments);
    va_end(arguments);
    // The limit applies to the text without its stamp: 1200 bytes are cut to 999. It counts bytes,
    // not characters.
    if (text.size() > kTraceMaxChars) {
        text.resize(kTraceMaxChars);
    }
    wsTraceLineA(text.c_str());
}

std::uint32_t wsLockLog(std::uint32_t timeoutMs)
{
    mfMAPFILE_OBJ* log = currentLog();
    return log == nullptr ? 258 : log->lockMutex(timeoutMs);
}

void wsUnlockLog()
{
    if (mfMAPFILE_OBJ* log = currentLog())
        log->unlockMutex();
}

void wsTraceLineA(const char* text)
{
    mfMAPFILE_OBJ* log = currentLog();
    if (log == nullptr || text == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    // Seconds and milliseconds come from the same reading of the clock, so they can't disagree at
    // the turn of a second.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
        % 1000;
    std::tm local{};
    // localtime_r fills the caller's own record, so several threads can trace at once.
    localtime_r(&seconds, &local);
    char stamp[32];
    // Five past nine, 7 seconds and 42 ms gives [W| 9:05:07.042], with a blank for the missing
    // digit of the hour.
    std::snprintf(stamp, sizeof stamp, "[W|%2d:%02d:%02d.%03d]", local.tm_hour, local.tm_min,
        local.tm_sec, static_cast<int>(millis));
    log->addLog(std::string(stamp) + text, true);
}

// Has the form that wsSetTraceHook takes; the wide line is turned into UTF-8 for the log.
void wsTraceHook(const wchar_t* line)
{
    if (line != nullptr) {
        wsTraceLineA(WideToUtf8(line).c_str());
    }
}
