/*
 * Converts GUIDs to and from text and compares them by their bytes. The parsing entry points all
 * end in stringToGuidW: the ANSI forms widen and cap their text first, and the uuid forms drop the
 * prefix first. Failure is reported as false, and the output is written only after the whole
 * conversion has succeeded.
 */
#include "upnp/sys/sSubGuid.h"

#include "platform/TextEncoding.h"
#include "platform/com/ComGuid.h"

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kAnsiMaxChars = 260;

// The cap counts wide characters after conversion and includes a "uuid:" prefix, which leaves 255
// characters for the rest.
std::wstring fromAnsi(const char* text)
{
    std::wstring wide = Utf8ToWide(text);
    if (wide.size() > kAnsiMaxChars) {
        wide.resize(kAnsiMaxChars);
    }
    return wide;
}

// The result is a view into the caller's text, so that text must outlive it.
std::wstring_view withoutUuidPrefix(std::wstring_view text)
{
    constexpr std::wstring_view prefix = L"uuid:";
    if (text.size() >= prefix.size()
        && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix)) {
        return text.substr(prefix.size());
    }
    return text;
}

}  // namespace

bool guidToString(const Guid* guid, wchar_t* buffer, std::size_t capacityBytes)
{
    if (guid == nullptr || buffer == nullptr) {
        return false;
    }
    const std::wstring text = GuidToString(*guid);
    // The capacity is in bytes, not characters: 38 characters plus the terminator need 156 bytes
    // where wchar_t has four.
    if ((text.size() + 1) * sizeof(wchar_t) > capacityBytes) {
        return false;
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool stringToGuidW(const wchar_t* text, Guid* guid)
{
    if (text == nullptr || guid == nullptr) {
        return false;
    }
    std::wstring braced = text;
    // Only the first character decides. Without an opening brace both braces are added, so text
    // that already ends in "}" gets a second one.
    if (braced.empty() || braced[0] != L'{') {
        braced = L"{" + braced + L"}";
    }
    const std::optional<Guid> parsed = GuidFromString(braced);
    if (!parsed) {
        return false;
    }
    *guid = *parsed;
    return true;
}

bool stringToGuidA(const char* text, Guid* guid)
{
    return text != nullptr && stringToGuidW(fromAnsi(text).c_str(), guid);
}

bool uuidToGuidW(const wchar_t* text, Guid* guid)
{
    // The null test comes first because a string view cannot be built from a null pointer.
    return text != nullptr && stringToGuidW(std::wstring(withoutUuidPrefix(text)).c_str(), guid);
}

bool uuidToGuidA(const char* text, Guid* guid)
{
    return text != nullptr && uuidToGuidW(fromAnsi(text).c_str(), guid);
}

std::array<std::uint8_t, 16> guidBytes(const Guid& guid)
{
    std::array<std::uint8_t, 16> bytes{};
    // Shifting puts the lowest byte first whatever the machine's byte order: a data1 of 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(guid.data1 >> (8 * i));
    }
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(guid.data2 >> (8 * i));
        bytes[6 + i] = static_cast<std::uint8_t>(guid.data3 >> (8 * i));
    }
    std::memcpy(bytes.data() + 8, guid.data4.data(), 8);
    return bytes;
}

// The order follows the bytes, not the field values: a data1 of 0x100 starts 00 01 and sorts
// before a data1 of 1, which starts 01 00. Null equals an all-zero GUID.
int compareGuid(const Guid* a, const Guid* b)
{
    const std::array<std::uint8_t, 16> left = guidBytes(a != nullptr ? *a : Guid{});
    const std::array<std::uint8_t, 16> right = guidBytes(b != nullptr ? *b : Guid{});
    const int order = std::memcmp(left.data(), right.data(), left.size());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void replaceBackslash(wchar_t* text, wchar_t replacement)
{
    if (text == nullptr) {
        return;
    }
    for (; *text != L'\0'; ++text) {
        if (*text == L'\\') {
            *text = replacement;
        }
    }
}
