#pragma once

#include <cstdint>

// Writes a received message's label, bytes read and size, then its dwComSize and dwComKind, to
// the debug target, each line once after ">>> " and once plain. Header fields beyond the bytes
// read count as 0.
void dumpComHeader(
    const char* label, const void* message, std::uint32_t bytesRead, std::uint32_t size);
