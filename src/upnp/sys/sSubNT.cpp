/*
 * Looks up terminal sessions by id, user name or active state, and starts programs under the
 * account that owns a running explorer.exe. Each lookup takes a fresh session list through
 * enumerate and copies the chosen session's fields into caller buffers. Failures come back as
 * HRESULTs. Messages go through sSubNT_log to the debug output and then to one hook shared by the
 * whole process, which wsSetTraceHook replaces.
 */
#include "upnp/sys/sSubNT.h"

#include "platform/ProcessTable.h"
#include "platform/TerminalSessions.h"
#include "platform/TextEncoding.h"
#include "platform/UserProcess.h"
#include "platform/Win32Error.h"
#include "upnp/log/dbgOut.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::uint32_t kErrorNoMoreFiles = 18;
constexpr std::uint32_t kErrorNoneMapped = 1332;

// Stands in when no hook is set, so sSubNT_log can call the stored pointer without a null test.
void noTrace(const wchar_t*)
{ }

// The static is built on first use, so logging works even during the start-up of other files.
// Being atomic, it can be swapped while other threads log.
std::atomic<wsTraceHookFunction>& traceHook()
{
    static std::atomic<wsTraceHookFunction> hook{&noTrace};
    return hook;
}

// Null means the caller does not want this value.
template <typename T> void give(T* out, T value)
{
    if (out != nullptr) {
        *out = value;
    }
}

// Copies the name when it fits; the length is reported either way.
HRESULT copyName(const std::wstring& name, const sSubNT_Text& out, const char* what)
{
    // The length counts the terminator, so "Bob" reports 4.
    const auto length = static_cast<std::uint32_t>(name.size() + 1);
    give(out.length, length);
    // A null buffer is a size query and succeeds.
    if (out.buffer == nullptr) {
        return S_OK;
    }
    // A name that does not fit is not truncated: the buffer stays as it was, and the length
    // already reported tells the caller what to allocate.
    if (out.capacity < length) {
        sSubNT_log("%s |[FAILED] capacity=%u length=%u", what, out.capacity, length);
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(out.buffer, name.c_str(), length);
    return S_OK;
}

// Sets failure only when it returns no list, so callers must test the list and not the HRESULT.
std::optional<std::vector<TerminalSession>> enumerate(const char* caller, HRESULT* failure)
{
    std::optional<std::vector<TerminalSession>> sessions = EnumerateSessions();
    if (!sessions) {
        *failure = HresultFromWin32(Win32::GetLastError());
        sSubNT_log("%s |[FAILED] WTSEnumerateSessions() hr=0x%.8x", caller, *failure);
    }
    return sessions;
}

void logSession(std::size_t index, const TerminalSession& session)
{
    sSubNT_log("  [%zu] state=%u id=%u station=\"%s\" user=\"%s\" domain=\"%s\" client=\"%s\"",
        index, session.state, session.id, WideToUtf8(session.station).c_str(),
        WideToUtf8(session.user).c_str(), WideToUtf8(session.domain).c_str(),
        WideToUtf8(session.client).c_str());
}

// Tries every copy even after one has failed, so a single call reports all the lengths needed. A
// null user skips that field, for the caller that searched by user name.
HRESULT describe(const TerminalSession& session, std::uint32_t* state, const sSubNT_Text& station,
    const sSubNT_Text* user, const sSubNT_Text& domain, const sSubNT_Text& client)
{
    give(state, session.state);
    HRESULT result = S_OK;
    // Success never replaces an earlier failure: if only the station buffer is too small, the
    // result is still E_OUTOFMEMORY.
    auto keep = [&result](HRESULT step) {
        if (step != S_OK) {
            result = step;
        }
    };
    keep(copyName(session.station, station, "WinStationName"));
    if (user != nullptr) {
        keep(copyName(session.user, *user, "UserName"));
    }
    keep(copyName(session.domain, domain, "DomainName"));
    keep(copyName(session.client, client, "ClientName"));
    return result;
}

HRESULT failedStep(const char* step, std::uint32_t error)
{
    // Error 0 would convert to a success code, so a failed step without an error is reported as an
    // invalid parameter.
    const HRESULT result = HresultFromWin32(error != 0 ? error : Win32::kErrorInvalidParameter);
    sSubNT_log("sSubNT_runExecAsUser_sub |[FAILED] %s hr=0x%.8x", step, result);
    return result;
}

}  // namespace

HRESULT sSubNT_getSessionInfo4SessionId(std::uint32_t sessionId, std::uint32_t* state,
    sSubNT_Text station, sSubNT_Text user, sSubNT_Text domain, sSubNT_Text client)
{
    HRESULT failure = S_OK;
    const auto sessions = enumerate("sSubNT_getSessionInfo4SessionId", &failure);
    if (!sessions) {
        return failure;
    }
    sSubNT_log("sSubNT_getSessionInfo4SessionId |  wanted=%u", sessionId);
    for (std::size_t i = 0; i < sessions->size(); ++i) {
        const TerminalSession& session = (*sessions)[i];
        logSession(i, session);
        if (session.id == sessionId) {
            return describe(session, state, station, &user, domain, client);
        }
    }
    // An id that matches no session also ends in S_OK, with none of the outputs written.
    return S_OK;
}

HRESULT sSubNT_getSessionInfo4UserName(const wchar_t* userName, std::uint32_t* sessionId,
    std::uint32_t* state, sSubNT_Text station, sSubNT_Text domain, sSubNT_Text client)
{
    if (userName == nullptr) {
        sSubNT_log("sSubNT_getSessionInfo4UserName |[FAILED] no user name");
        return E_INVALIDARG;
    }
    HRESULT failure = S_OK;
    const auto sessions = enumerate("sSubNT_getSessionInfo4UserName", &failure);
    if (!sessions) {
        return failure;
    }
    sSubNT_log("sSubNT_getSessionInfo4UserName |  wanted=\"%s\"", WideToUtf8(userName).c_str());
    for (std::size_t i = 0; i < sessions->size(); ++i) {
        const TerminalSession& session = (*sessions)[i];
        logSession(i, session);
        // The first match in list order wins, even when the same user has several sessions.
        // Without a match the outputs stay unwritten and the result is S_OK.
        if (EqualsIgnoringAsciiCase(session.user, userName)) {
            give(sessionId, session.id);
            return describe(session, state, station, nullptr, domain, client);
        }
    }
    return S_OK;
}

HRESULT sSubNT_getUserName4ActiveSession(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* length)
{
    HRESULT failure = S_OK;
    const auto sessions = enumerate("sSubNT_getUserName4ActiveSession", &failure);
    if (!sessions) {
        give(length, 0u);
        return failure;
    }
    std::wstring name;
    for (const TerminalSession& session : *sessions) {
        // The first active session decides even if its user name is empty; the needed length is
        // then 1 and only the terminator is copied.
        if (session.state == kSessionActive) {
            name = session.user;
            break;
        }
    }
    const auto needed = static_cast<std::uint32_t>(name.size() + 1);
    give(length, needed);
    // Unlike in copyName, a null buffer is a failure here, but the needed length has already been
    // given, so the caller can allocate and call again.
    if (buffer == nullptr || capacity < needed) {
        sSubNT_log(
            "sSubNT_getUserName4ActiveSession |[FAILED] capacity=%u length=%u", capacity, needed);
        return kHrNotEnoughMemory;
    }
    std::wmemcpy(buffer, name.c_str(), needed);
    return S_OK;
}

HRESULT sSubNT_isLogon(
    bool* loggedOn, wchar_t* buffer, std::uint32_t capacity, std::uint32_t* length)
{
    if (loggedOn == nullptr) {
        return E_INVALIDARG;
    }
    *loggedOn = false;
    // The outputs are reset before the enumeration, so a failure leaves false and length 0 behind.
    give(length, 0u);
    HRESULT failure = S_OK;
    const auto sessions = enumerate("sSubNT_isLogon", &failure);
    if (!sessions) {
        return failure;
    }
    // Logging has its own loop because the search below stops at the first hit, and the log should
    // show every session.
    for (std::size_t i = 0; i < sessions->size(); ++i) {
        logSession(i, (*sessions)[i]);
    }
    for (const TerminalSession& session : *sessions) {
        // An active session without a user does not count as a logon, and the search goes on to
        // the next one.
        if (session.state != kSessionActive || session.user.empty()) {
            continue;
        }
        *loggedOn = true;
        const auto needed = static_cast<std::uint32_t>(session.user.size() + 1);
        give(length, needed);
        // A missing or short buffer does not change the result: loggedOn is true and S_OK is
        // returned. The caller has to compare length with capacity to know whether the name was
        // copied.
        if (buffer != nullptr && capacity >= needed) {
            std::wmemcpy(buffer, session.user.c_str(), needed);
        }
        break;
    }
    return S_OK;
}

// A null event means the operation cannot be cancelled.
HRESULT isCancelled(WaitEvent* event)
{
    return event != nullptr && event->isSet() ? kHrCancelled : S_OK;
}

// Walks the process list for an explorer.exe whose owner matches userName, then starts the program
// with that owner's identity and that process's environment. A null userName accepts the first
// explorer.exe found. Once a candidate is being examined, a failed step ends the search instead of
// moving on to the next process.
HRESULT sSubNT_runExecAsUser(WaitEvent* cancel, const wchar_t* programPath,
    const wchar_t* arguments, const wchar_t* userName)
{
    if (programPath == nullptr || programPath[0] == L'\0') {
        sSubNT_log("sSubNT_runExecAsUser |[FAILED] no program path");
        return E_INVALIDARG;
    }
    const std::wstring program = programPath;
    struct stat attributes { };
    if (stat(WideToUtf8(program).c_str(), &attributes) != 0) {
        return failedStep("GetFileAttributes()", Win32::FromErrno(errno));
    }
    // The quotes keep a path with spaces together: /opt/my app/run with -v becomes "/opt/my
    // app/run" -v. The arguments are appended as given, so the caller does any quoting inside
    // them.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (arguments != nullptr) {
        commandLine += L" ";
        commandLine += arguments;
    }
    const auto processes = ListProcesses();
    if (!processes) {
        return failedStep("CreateToolhelp32Snapshot()", Win32::kErrorAccessDenied);
    }
    for (const ProcessEntry& process : *processes) {
        if (isCancelled(cancel) != S_OK) {
            sSubNT_log("sSubNT_runExecAsUser_sub |[WARNING] cancelled");
            return kHrCancelled;
        }
        if (!SameExeFile(process.exeFile, L"explorer.exe")) {
            continue;
        }
        const std::optional<ProcessUser> owner = GetProcessUser(process.pid);
        if (!owner) {
            return failedStep("OpenProcessToken()", Win32::kErrorAccessDenied);
        }
        // This is the last cancellation check for a matching process; a later cancel no longer
        // prevents the start.
        if (isCancelled(cancel) != S_OK) {
            sSubNT_log("sSubNT_runExecAsUser_sub |[WARNING] cancelled");
            return kHrCancelled;
        }
        const std::optional<std::wstring> account = GetAccountName(owner->uid);
        if (!account) {
            return failedStep("LookupAccountSid()", kErrorNoneMapped);
        }
        if (userName != nullptr && !EqualsIgnoringAsciiCase(*account, userName)) {
            sSubNT_log("sSubNT_runExecAsUser_sub |  skipped account=\"%s\" wanted=\"%s\"",
                WideToUtf8(*account).c_str(), WideToUtf8(userName).c_str());
            continue;
        }
        const auto environment = GetProcessEnvironment(process.pid);
        if (!environment) {
            return failedStep("CreateEnvironmentBlock()", Win32::kErrorAccessDenied);
        }
        if (!StartDetachedAsUser(commandLine, *owner, *environment)) {
            return failedStep("CreateProcessAsUser()", Win32::GetLastError());
        }
        sSubNT_log("sSubNT_runExecAsUser_sub |  started \"%s\" as \"%s\"",
            WideToUtf8(commandLine).c_str(), WideToUtf8(*account).c_str());
        return S_OK;
    }
    // Reached when the list ends without an accepted explorer.exe; error 18 gives the HRESULT
    // 0x80070012.
    return failedStep("Process32Next()", kErrorNoMoreFiles);
}

void sSubNT_log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = dbgFormatText(format, arguments);
    va_end(arguments);
    if (text.size() > kDebugLineMaxChars) {
        text.resize(kDebugLineMaxChars);
    }
    // The finished text is passed as an argument, not as the format, so percent signs in it are
    // not interpreted again.
    dbgOut("%s\r\n", text.c_str());
    // The hook runs on the logging thread, and its text lives only until the call returns, so a
    // hook that keeps it must copy it.
    traceHook().load()(Utf8ToWide(text).c_str());
}

// Null restores the silent default. A thread that has already loaded the old hook may still call
// it after this returns, so the old function must stay callable.
void wsSetTraceHook(wsTraceHookFunction hook)
{
    traceHook().store(hook != nullptr ? hook : &noTrace);
}
