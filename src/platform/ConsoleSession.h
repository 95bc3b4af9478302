#pragma once

#include <optional>
#include <string>

// The user of the active console session. OXW_CONSOLE_USER, when set, names it (empty: no active
// session); otherwise the first logged-in user of the login records.
std::optional<std::wstring> GetActiveConsoleUser();
