/*
 * Writes a received message's sizes and its first two header fields to the debug target, reading
 * only bytes that were received.
 */
#include "upnp/mailslot/dumpComHeader.h"

#include "upnp/log/dbgOut.h"

namespace {

// The u32 at offset, little endian as the messages are, or 0 when it lies beyond the bytes read.
std::uint32_t headerField(const void* message, std::uint32_t bytesRead, std::uint32_t offset)
{
    // The field at offset 4 needs 8 bytes: with 6 read, the size is still decoded but the kind is
    // 0.
    if (message == nullptr || bytesRead < offset + 4) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(message) + offset;
    // The top byte is made unsigned first, since shifting an int of 0x80 or more by 24 would reach
    // the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

}  // namespace

void dumpComHeader(
    const char* label, const void* message, std::uint32_t bytesRead, std::uint32_t size)
{
    const char* name = label != nullptr ? label : "";
    const std::uint32_t comSize = headerField(message, bytesRead, 0);
    const std::uint32_t comKind = headerField(message, bytesRead, 4);
    for (const char* prefix : {">>> ", ""}) {
        dbgOut("%s%s |  read=%u size=%u", prefix, name, bytesRead, size);
    }
    for (const char* prefix : {">>> ", ""}) {
        dbgOut("%s%s |  dwComSize ---> %d", prefix, name, static_cast<int>(comSize));
    }
    for (const char* prefix : {">>> ", ""}) {
        dbgOut("%s%s |  deComKind ---> 0x%.8x", prefix, name, comKind);
    }
}
