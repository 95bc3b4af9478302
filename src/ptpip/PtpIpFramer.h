#pragma once

#include "common/wsupport/cLISTBUF.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Cuts a connection's received bytes into packets of its dialect.
enum class FrameResult {
    Packet,  // a whole packet was taken out of the buffer
    Incomplete,  // no whole packet is buffered yet
    Discarded,  // a length below the header: everything buffered was dropped
    Oversized,  // a length above kLargestPacket: everything buffered was dropped
};

// No packet of any dialect needs more; a length above it would make the buffer grow for a packet
// that never completes.
inline constexpr std::size_t kLargestPacket = 16 * 1024 * 1024;

FrameResult takeNextPacket(
    cLISTBUF& buffer, std::uint32_t version, std::vector<std::uint8_t>& packet);
// True when at least one whole packet is buffered.
bool holdsCompletePacket(cLISTBUF& buffer, std::uint32_t version);
