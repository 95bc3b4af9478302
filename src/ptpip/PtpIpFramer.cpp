/*
 * Splits a received byte stream into packets by the length in each packet's first four bytes,
 * which counts the header too. peekLength reads that length without taking it, so both public
 * functions can judge it, and takeNextPacket removes bytes only when a packet is whole or its
 * length is unusable.
 */
#include "ptpip/PtpIpFramer.h"

#include "ptpip/PtpIpPackets.h"

namespace {

// The length field of the next packet, or 0 when not even a header is buffered.
bool peekLength(cLISTBUF& buffer, std::uint32_t version, std::uint32_t* length)
{
    const std::size_t headerSize = packetHeaderSize(version);
    std::uint8_t head[4];
    if (buffer.count() < headerSize || buffer.readData(head, sizeof head, false) != sizeof head) {
        return false;
    }
    *length = static_cast<std::uint32_t>(head[0]) | (static_cast<std::uint32_t>(head[1]) << 8)
        | (static_cast<std::uint32_t>(head[2]) << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    return true;
}

}  // namespace

FrameResult takeNextPacket(
    cLISTBUF& buffer, std::uint32_t version, std::vector<std::uint8_t>& packet)
{
    cLOCKMutex lock;
    if (buffer.lock(lock, 1000) != 0) {
        // A lock that is not obtained looks like a packet still on its way, and the buffer is
        // untouched.
        return FrameResult::Incomplete;
    }
    std::uint32_t length = 0;
    if (!peekLength(buffer, version, &length)) {
        return FrameResult::Incomplete;
    }
    if (length < packetHeaderSize(version) || length > kLargestPacket) {
        // After a bad length the start of the next packet cannot be found, so nothing buffered can
        // be kept.
        buffer.readData(nullptr, buffer.count(), true);
        return length > kLargestPacket ? FrameResult::Oversized : FrameResult::Discarded;
    }
    if (buffer.count() < length) {
        return FrameResult::Incomplete;
    }
    packet.resize(length);
    buffer.readData(packet.data(), length, true);
    return FrameResult::Packet;
}

bool holdsCompletePacket(cLISTBUF& buffer, std::uint32_t version)
{
    cLOCKMutex lock;
    if (buffer.lock(lock, 1000) != 0) {
        return false;
    }
    std::uint32_t length = 0;
    if (!peekLength(buffer, version, &length)) {
        return false;
    }
    // A bad length counts as complete: taking it empties the buffer.
    return length < packetHeaderSize(version) || length > kLargestPacket
        || buffer.count() >= length;
}
