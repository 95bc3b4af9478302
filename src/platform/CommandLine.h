#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a command line into arguments the way a Windows program's start-up code does: blanks
// separate arguments outside quotes; in the first argument quotes only toggle quoting; in later
// ones 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n and a
// literal quote, and "" inside quotes gives a literal quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
