#pragma once

#include "common/wsupport/WaitEvent.h"
#include "platform/com/HResult.h"

#include <cstdint>

// Session queries and starting a program for the logged-on user, from the detector, which runs as
// a service's child. Results are HRESULTs. Lengths count characters with the terminating NUL.
// Every output may be missing; only those given are filled.

// ERROR_NOT_ENOUGH_MEMORY and ERROR_CANCELLED as results.
inline constexpr HRESULT kHrNotEnoughMemory = HresultFromWin32(8);
inline constexpr HRESULT kHrCancelled = HresultFromWin32(1223);

// A text output: the buffer and its capacity in characters, and the length reported.
struct sSubNT_Text {
    wchar_t* buffer = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t* length = nullptr;
};

// The session of that id; a session that is not there leaves the outputs untouched and answers 0.
// A name that does not fit its buffer is not copied (its length is) and answers E_OUTOFMEMORY.
HRESULT sSubNT_getSessionInfo4SessionId(std::uint32_t sessionId, std::uint32_t* state,
    sSubNT_Text station, sSubNT_Text user, sSubNT_Text domain, sSubNT_Text client);
// The same for the first session of that user (any case); E_INVALIDARG without a name.
HRESULT sSubNT_getSessionInfo4UserName(const wchar_t* userName, std::uint32_t* sessionId,
    std::uint32_t* state, sSubNT_Text station, sSubNT_Text domain, sSubNT_Text client);
// The user of the first active session, or the empty name; 0x80070008 when it does not fit.
HRESULT sSubNT_getUserName4ActiveSession(
    wchar_t* buffer, std::uint32_t capacity, std::uint32_t* length);
// Whether an active session has a user, and that user's name (copied when it fits).
HRESULT sSubNT_isLogon(
    bool* loggedOn, wchar_t* buffer, std::uint32_t capacity, std::uint32_t* length);

// Starts the program, with the arguments after a blank, as the user of the first process named
// "explorer.exe" (of the named user, when a name is given); the cancel event is looked at before
// every process and every retry. 0 once it started; 0x800704D3 when cancelled.
HRESULT sSubNT_runExecAsUser(WaitEvent* cancel, const wchar_t* programPath,
    const wchar_t* arguments, const wchar_t* userName);
// 0x800704D3 when the event is set, else 0.
HRESULT isCancelled(WaitEvent* event);

// One trace line: to the debug target as plain text with "\r\n", then to the trace hook.
void sSubNT_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using wsTraceHookFunction = void (*)(const wchar_t* line);
// Installs the receiver of every trace line of these functions; null installs one that does
// nothing.
void wsSetTraceHook(wsTraceHookFunction hook);
