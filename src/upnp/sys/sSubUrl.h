#pragma once

#include <cstdint>

// Splits a device URL ("http://HOST[:PORT]/PATH") into its host, its port (80 when none is given)
// and its path with the leading "/". Host and path are cut to their capacities in characters
// (NUL included). False when an argument is missing or the URL has no "//" or no path.
bool sSub_httpUrl2Name(const wchar_t* url, wchar_t* host, std::uint32_t hostCapacity,
    std::uint16_t* port, wchar_t* path, std::uint32_t pathCapacity);
