#pragma once

#include <array>
#include <cstdint>
#include <string>

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

// A new random (version 4) GUID; false when no random bytes could be had.
bool CreateGuid(Guid& guid);

// The registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::wstring GuidToString(const Guid& guid);

// A part of a name that others cannot make ahead of this process: "<pid>-<count>-<random>", the
// random part from the system's source. A name found taken is tried again with a new one; the
// count alone still moves on should no random bytes be had.
std::string UniqueNameTail();
