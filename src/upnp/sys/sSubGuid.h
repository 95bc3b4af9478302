#pragma once

#include "platform/Guid.h"

#include <array>
#include <cstddef>
#include <cstdint>

// GUID text as the detector reads it from UPnP device names and writes it for its clients.

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" when it fits, NUL included, in capacityBytes.
bool guidToString(const Guid* guid, wchar_t* buffer, std::size_t capacityBytes);
// A text without its leading "{" is read between braces; true only when it is a GUID in the
// registry form (never a guess from text that is not one). The ANSI form reads at most 260
// characters.
bool stringToGuidA(const char* text, Guid* guid);
bool stringToGuidW(const wchar_t* text, Guid* guid);
// The same after a leading "uuid:" (any case), as UPnP device names carry it.
bool uuidToGuidA(const char* text, Guid* guid);
bool uuidToGuidW(const wchar_t* text, Guid* guid);
// The sixteen bytes in memory order compared as unsigned values; a missing GUID is all zeros.
int compareGuid(const Guid* a, const Guid* b);
// The GUID's bytes in memory order (the first three fields little endian).
std::array<std::uint8_t, 16> guidBytes(const Guid& guid);
// Replaces every backslash of the text by the character.
void replaceBackslash(wchar_t* text, wchar_t replacement);
