#pragma once

#include <string>
#include <string_view>

// The project's wide text is std::wstring holding one code point per element. Invalid input
// never stops a conversion: a malformed sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
