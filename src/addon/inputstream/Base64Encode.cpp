/*
 * Turns bytes into Base64 text, three bytes to four characters, with a padded last group for one
 * or two left-over bytes.
 */
#include "addon/inputstream/Base64Encode.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(const std::uint8_t* bytes, std::size_t length)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((length + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= length; at += 3) {
        // The bytes of "Man" form 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const std::uint32_t group
            = std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += kAlphabet[group >> 6 & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = length - at;
    if (rest == 0) {
        return text;
    }
    // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=". The second byte is
    // read only when it exists.
    const std::uint32_t group
        = std::uint32_t{bytes[at]} << 16 | (rest == 2 ? std::uint32_t{bytes[at + 1]} << 8 : 0);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
    return text;
}
