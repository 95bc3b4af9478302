#pragma once

#include <string>
#include <string_view>

// The project's wide text is std::wstring holding one code point per element. Invalid input
// never stops a conversion: a malformed sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// The text as UTF-16 little-endian bytes, as Windows stores wide text (no terminator).
std::string WideToUtf16Le(std::wstring_view text);

// Whether two texts are equal with ASCII letters compared without regard to case, as Windows
// compares file names and profile names.
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);
// The text with its ASCII capitals made small; every other character is kept.
std::wstring AsciiLower(std::wstring text);
