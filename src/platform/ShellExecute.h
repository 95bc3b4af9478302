#pragma once

#include <string>

// What the shell answers a request to open a file: above 32 when it accepted the request.
inline constexpr int kShellOpenAccepted = 42;
inline constexpr int kShellOpenFileNotFound = 2;

// Hands a file to the shell with a verb. Nothing is run here: the verb "open" on a regular file
// is accepted and recorded as one line "open", a tab and the path in
// $OXW_ROOT/Windows/shell-open.log, so that a test can tell what was opened; any other verb or
// path is refused with kShellOpenFileNotFound.
int ShellOpen(const std::string& verb, const std::string& path);
