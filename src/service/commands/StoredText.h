#pragma once

#include <cstddef>
#include <string>

// The longest text a command may store in a save file (names and descriptions). Every file that
// holds such texts reads back far more than this, so what a command accepts always loads again.
inline constexpr std::size_t kMaxStoredTextBytes = 64 * 1024;

inline bool FitsStoredText(const std::string& text)
{
    return text.size() <= kMaxStoredTextBytes;
}
