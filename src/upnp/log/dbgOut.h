#pragma once

#include <cstdarg>
#include <string>

// The detector's debug lines. Each line is one message to the debug target, normally the mailslot
// of an outside viewer ("\\.\mailslot\..."), else an ordinary file that every line rewrites from
// its start. Nothing is written while no target is set.

inline constexpr std::size_t kDebugTargetMaxChars = 260;
inline constexpr std::size_t kDebugLineMaxChars = 1022;

// A target longer than 260 characters is cut; empty turns the lines off.
void dbgSetTarget(const std::wstring& target);
std::wstring dbgTarget();

// printf-style format in UTF-8; the line is cut to 1022 characters and "\n" is appended.
void dbgOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of a printf-style format, whole; for callers that put a prefix before it or hand it
// on elsewhere too.
std::string dbgFormatText(const char* format, va_list arguments);

// The line dbgOut would write for the text: cut to 1022 characters, "\n" appended.
std::wstring dbgFormatLine(const std::string& text);
