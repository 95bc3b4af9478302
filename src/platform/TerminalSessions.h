#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Our stand-in for the terminal-services session table. The sessions are the lines of
// $OXW_ROOT/Windows/Sessions (written by oxw-sessions): id, state, window station, user, domain
// and client name, separated by tabs. Without that file the machine has the services' session 0
// (disconnected, no user) and, when a console user is logged in (GetActiveConsoleUser), the
// active session 1 "Console" of that user in the domain of this computer.
struct TerminalSession {
    uint32_t id = 0;
    // As Windows numbers it: 0 active, 1 connected, 4 disconnected, ...
    uint32_t state = 0;
    std::wstring station;
    std::wstring user;
    std::wstring domain;
    std::wstring client;
};

inline constexpr uint32_t kSessionActive = 0;
inline constexpr uint32_t kSessionDisconnected = 4;

// Nothing, with Win32::GetLastError() set, when the session file exists but cannot be read.
// Lines that are not a session are skipped.
std::optional<std::vector<TerminalSession>> EnumerateSessions();

// Replaces the session file; an empty list still writes it (a machine without sessions).
bool WriteSessions(const std::vector<TerminalSession>& sessions);
// Removes the session file, so that the console user is the one session again.
bool ClearSessions();

std::wstring SessionFilePath();
// This computer's name: the host name.
std::wstring ComputerName();
