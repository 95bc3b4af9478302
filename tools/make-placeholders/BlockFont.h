#pragma once

#include <array>
#include <string_view>

// Capital letters, digits and a few signs as 5 x 7 blocks, for the placeholder pictures.
namespace BlockFont {
inline constexpr int kWidth = 5;
inline constexpr int kHeight = 7;

// Seven rows of five cells ('#' set) for a character; a blank glyph for any other character.
const std::array<std::string_view, kHeight>& Glyph(char c);
}  // namespace BlockFont
