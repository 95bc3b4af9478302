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
