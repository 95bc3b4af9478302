#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from another process made safe for one log line: control characters become '?', and text
// longer than the cap is cut (never inside a UTF-8 sequence) and marked with "...".
inline constexpr std::size_t kMaxLoggedText = 2048;
std::string SanitizedLogText(std::string_view text, std::size_t cap = kMaxLoggedText);
