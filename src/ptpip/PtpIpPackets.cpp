/*
 * Builds outgoing packets and decodes received ones for a protocol with several dialects, selected
 * by the version argument. The compact dialect, kPtpIpVersion2200, has a 9-byte header with a
 * one-byte type and the transaction id; the others have an 8-byte header with a four-byte type,
 * and put the id in the body where they carry one. Numbers are little-endian throughout. The make
 * functions write into the caller's buffer without checking its size and return the packet length,
 * or 0 when the dialect has no such packet. parsePacket maps both layouts to one record, and
 * TransactionIds numbers the requests.
 */
#include "ptpip/PtpIpPackets.h"

#include <algorithm>
#include <cstring>

namespace {

void put16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint16_t get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint64_t get64(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(get32(at))
        | (static_cast<std::uint64_t>(get32(at + 4)) << 32);
}

bool is2200(std::uint32_t version)
{
    return version == kPtpIpVersion2200;
}

// Writes the header of a packet of the PTP/IP dialects.
void header(std::uint8_t* out, std::size_t length, PtpIpPacketType type)
{
    put32(out, static_cast<std::uint32_t>(length));
    put32(out + 4, static_cast<std::uint32_t>(type));
}

// Writes the header of a compact-dialect packet.
void header2200(
    std::uint8_t* out, std::size_t length, std::uint8_t type, std::uint32_t transactionId)
{
    put32(out, static_cast<std::uint32_t>(length));
    out[4] = type;
    put32(out + 5, transactionId);
}

// Compact-dialect type bytes.
constexpr std::uint8_t k2200Init = 1;
constexpr std::uint8_t k2200Request = 2;
constexpr std::uint8_t k2200Data = 6;
constexpr std::uint8_t k2200Cancel = 7;

// The shortest packet of each type in which every field that is read lies.
std::size_t shortestPacket(std::uint32_t version, PtpIpPacketType type)
{
    // Each number is the end of the last fixed field: a compact response has 9 header bytes and a
    // 2-byte code, hence 11, and one of exactly that size has no parameters.
    if (is2200(version)) {
        switch (type) {
        case PtpIpPacketType::InitCommandRequest:
            return 11;
        case PtpIpPacketType::OperationRequest:
            return 15;
        case PtpIpPacketType::OperationResponse:
        case PtpIpPacketType::Event:
            return 11;
        case PtpIpPacketType::StartData:
            return 13;
        default:
            return 9;
        }
    }
    switch (type) {
    case PtpIpPacketType::InitCommandAck:
        // Connection number, GUID, at least the name's null and, for 1.0, the version.
        return version == kPtpIpVersion10 ? 34 : 12;
    case PtpIpPacketType::InitCommandRequest:
        return 26;
    case PtpIpPacketType::InitEventRequest:
        return 12;
    case PtpIpPacketType::OperationRequest:
        return 18;
    case PtpIpPacketType::OperationResponse:
    case PtpIpPacketType::Event:
        return 14;
    case PtpIpPacketType::StartData:
        return version == kPtpIpVersion10 ? 20 : 16;
    case PtpIpPacketType::Data:
    case PtpIpPacketType::EndData:
    case PtpIpPacketType::Cancel:
        return 12;
    default:
        return 8;
    }
}

void readParameters(const std::uint8_t* at, std::size_t bytes, PtpIpPacket* packet)
{
    // Only whole four-byte words count: 10 bytes give two parameters, and the last two bytes are
    // ignored.
    const std::size_t count = std::min<std::size_t>(bytes / 4, 5);
    packet->parameterCount = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        packet->parameters[i] = get32(at + 4 * i);
    }
}

}  // namespace

std::size_t packetHeaderSize(std::uint32_t version)
{
    return is2200(version) ? 9 : 8;
}

// Length of all that precedes the payload in a data packet. The compact header already holds the
// transaction id; the others add its 4 bytes to their 8.
std::size_t dataHeaderSize(std::uint32_t version)
{
    return is2200(version) ? 9 : 12;
}

PtpIpPacketType toStandardPacketType(std::uint32_t version, std::uint32_t wireType)
{
    if (is2200(version)) {
        // The index is the type byte, so the order must agree with the k2200 constants: 6 gives
        // Data, 7 gives Cancel.
        static constexpr PtpIpPacketType kCompact[] = {PtpIpPacketType::None,
            PtpIpPacketType::InitCommandRequest, PtpIpPacketType::OperationRequest,
            PtpIpPacketType::OperationResponse, PtpIpPacketType::Event, PtpIpPacketType::StartData,
            PtpIpPacketType::Data, PtpIpPacketType::Cancel};
        return wireType < std::size(kCompact) ? kCompact[wireType] : PtpIpPacketType::None;
    }
    const std::uint32_t last = version == kPtpIpVersion99C0 ? 11 : 14;
    if (wireType == 0 || wireType > last) {
        return PtpIpPacketType::None;
    }
    // The enumerators double as wire numbers here, and header writes them the same way, so
    // renumbering the enum changes the protocol.
    return static_cast<PtpIpPacketType>(wireType);
}

std::size_t makeInitCommandRequest(std::uint32_t version, const PtpIpGuid& guid,
    std::u16string_view friendlyName, std::uint8_t* out)
{
    if (is2200(version)) {
        return 0;
    }
    const std::size_t name = std::min(friendlyName.size(), kLongestFriendlyName);
    std::size_t at = 8;
    std::memcpy(out + at, guid.bytes, sizeof guid.bytes);
    at += sizeof guid.bytes;
    for (std::size_t i = 0; i < name; ++i) {
        put16(out + at, static_cast<std::uint16_t>(friendlyName[i]));
        at += 2;
    }
    put16(out + at, 0);
    at += 2;
    if (version == kPtpIpVersion10) {
        put32(out + at, 0x00010000);
        at += 4;
    }
    // The header is written last because the name decides the length: three characters in 1.0 give
    // 8 + 16 + 6 + 2 + 4 = 36.
    header(out, at, PtpIpPacketType::InitCommandRequest);
    return at;
}

std::size_t makeInitEventRequest(
    std::uint32_t version, std::uint32_t connectionNumber, std::uint8_t* out)
{
    if (is2200(version)) {
        return 0;
    }
    header(out, 12, PtpIpPacketType::InitEventRequest);
    put32(out + 8, connectionNumber);
    return 12;
}

std::size_t makeInit2200(std::uint16_t eventPort, std::uint8_t* out)
{
    // The init belongs to no transaction, and its id field takes a value that TransactionIds::next
    // does not hand out.
    header2200(out, 11, k2200Init, 0xFFFFFFFF);
    put16(out + 9, eventPort);
    return 11;
}

std::size_t makeOperationRequest(std::uint32_t version, const PtpIpOperationRequest& request,
    std::uint32_t transactionId, std::uint8_t* out)
{
    // Read by value: the record is packed, so its fields cannot be bound by reference.
    const std::uint32_t given = request.parameterCount;
    // A count above five is cut here, so a request takes at most 35 bytes in the compact dialect
    // and 38 in the others.
    const std::size_t count = given < 5 ? given : 5;
    if (is2200(version)) {
        const std::size_t length = 15 + 4 * count;
        header2200(out, length, k2200Request, transactionId);
        put16(out + 9, request.operationCode);
        put32(out + 11, static_cast<std::uint32_t>(request.dataOutSize));
        for (std::size_t i = 0; i < count; ++i) {
            put32(out + 15 + 4 * i, request.parameters[i]);
        }
        return length;
    }
    const std::size_t length = 18 + 4 * count;
    header(out, length, PtpIpPacketType::OperationRequest);
    // Data phase: 2 when data will be sent to the responder, else 1, which covers both no data and
    // incoming data.
    put32(out + 8, request.dataOutSize != 0 ? 2 : 1);
    put16(out + 12, request.operationCode);
    put32(out + 14, transactionId);
    for (std::size_t i = 0; i < count; ++i) {
        put32(out + 18 + 4 * i, request.parameters[i]);
    }
    return length;
}

std::size_t makeStartData(
    std::uint32_t version, std::uint32_t transactionId, std::uint64_t totalSize, std::uint8_t* out)
{
    if (is2200(version)) {
        // The compact operation request already carries the outgoing data size, so no packet is
        // built to announce it.
        return 0;
    }
    if (version == kPtpIpVersion10) {
        header(out, 20, PtpIpPacketType::StartData);
        put32(out + 8, transactionId);
        put64(out + 12, totalSize);
        return 20;
    }
    header(out, 16, PtpIpPacketType::StartData);
    put32(out + 8, transactionId);
    put32(out + 12, static_cast<std::uint32_t>(totalSize));
    return 16;
}

std::size_t makeDataPacket(std::uint32_t version, std::uint32_t transactionId,
    std::span<const std::uint8_t> payload, bool isLast, std::uint8_t* out)
{
    const std::size_t headerSize = dataHeaderSize(version);
    const std::size_t length = headerSize + payload.size();
    if (is2200(version)) {
        header2200(out, length, k2200Data, transactionId);
    } else {
        // 99C0 sends the last piece as ordinary Data, as the compact dialect does, so there isLast
        // changes nothing.
        const bool endData = isLast && version != kPtpIpVersion99C0;
        header(out, length, endData ? PtpIpPacketType::EndData : PtpIpPacketType::Data);
        put32(out + 8, transactionId);
    }
    // An empty payload leaves a packet of the header alone, and its data pointer, which may be
    // null, is not handed to memcpy.
    if (!payload.empty()) {
        std::memcpy(out + headerSize, payload.data(), payload.size());
    }
    return length;
}

std::size_t makeCancel(std::uint32_t version, std::uint32_t transactionId, std::uint8_t* out)
{
    if (is2200(version)) {
        header2200(out, 9, k2200Cancel, transactionId);
        return 9;
    }
    header(out, 12, PtpIpPacketType::Cancel);
    put32(out + 8, transactionId);
    return 12;
}

std::size_t makeProbeResponse(std::uint32_t version, std::uint8_t* out)
{
    if (version != kPtpIpVersion10 && version != kPtpIpVersion99D6) {
        return 0;
    }
    header(out, 8, PtpIpPacketType::ProbeResponse);
    return 8;
}

// The payload pointer in the result points into bytes, which must stay alive and unchanged while
// it is used. A packet that cannot be decoded is not an error here: it comes back with its type as
// PtpIpPacket initialises it.
PtpIpPacket parsePacket(std::uint32_t version, std::span<const std::uint8_t> bytes)
{
    PtpIpPacket packet;
    const std::size_t headerSize = packetHeaderSize(version);
    if (bytes.size() < headerSize) {
        return packet;
    }
    const std::uint8_t* at = bytes.data();
    packet.length = get32(at);
    const std::uint32_t wireType = is2200(version) ? at[4] : get32(at + 4);
    const PtpIpPacketType type = toStandardPacketType(version, wireType);
    // The length check must come before the body is read: it also keeps subtractions such as size
    // - 18 below from wrapping to a huge count.
    if (type == PtpIpPacketType::None || bytes.size() < shortestPacket(version, type)) {
        return packet;
    }
    packet.type = type;
    const std::size_t size = bytes.size();
    if (is2200(version)) {
        packet.transactionId = get32(at + 5);
        switch (type) {
        case PtpIpPacketType::OperationRequest:
            packet.code = get16(at + 9);
            packet.totalSize = get32(at + 11);
            readParameters(at + 15, size - 15, &packet);
            break;
        case PtpIpPacketType::OperationResponse:
        case PtpIpPacketType::Event:
            packet.code = get16(at + 9);
            readParameters(at + 11, size - 11, &packet);
            break;
        case PtpIpPacketType::StartData:
            // The compact dialect has no unknown-size mark: every value is a size.
            packet.totalSize = get32(at + 9);
            break;
        case PtpIpPacketType::Data:
            packet.payload = at + 9;
            packet.payloadSize = size - 9;
            break;
        default:
            break;
        }
        // The bytes read as an id above name no transaction in an init, so the id is reset to 0.
        if (type == PtpIpPacketType::InitCommandRequest) {
            packet.transactionId = 0;
        }
        return packet;
    }
    switch (type) {
    case PtpIpPacketType::InitCommandAck:
        packet.connectionNumber = get32(at + 8);
        if (version == kPtpIpVersion10) {
            // The name before the version varies in length, so the version is found from the
            // packet's end.
            packet.responderVersion = get32(at + size - 4);
        }
        break;
    case PtpIpPacketType::OperationRequest:
        packet.code = get16(at + 12);
        packet.transactionId = get32(at + 14);
        readParameters(at + 18, size - 18, &packet);
        break;
    case PtpIpPacketType::OperationResponse:
    case PtpIpPacketType::Event:
        packet.code = get16(at + 8);
        packet.transactionId = get32(at + 10);
        readParameters(at + 14, size - 14, &packet);
        break;
    case PtpIpPacketType::StartData:
        packet.transactionId = get32(at + 8);
        if (version == kPtpIpVersion10) {
            packet.totalSize = get64(at + 12);
        } else {
            const std::uint32_t total = get32(at + 12);
            // The 32-bit mark is widened to the common constant, so that callers compare with one
            // value for either width; otherwise it would pass for a size of 4294967295 bytes.
            packet.totalSize = total == 0xFFFFFFFF ? kUnknownDataSize : total;
        }
        break;
    case PtpIpPacketType::Data:
    case PtpIpPacketType::EndData:
        packet.transactionId = get32(at + 8);
        packet.payload = at + 12;
        packet.payloadSize = size - 12;
        break;
    case PtpIpPacketType::Cancel:
        packet.transactionId = get32(at + 8);
        break;
    default:
        break;
    }
    return packet;
}

// Ids run 1, 2, 3 while a session is open and are 0 while it is closed. Opening takes 0, the next
// request 1, and closing still takes its own running number, after which 0 returns. The open state
// changes as the id is handed out, not when a response arrives.
std::uint32_t TransactionIds::next(std::uint16_t operationCode)
{
    std::uint32_t id = current_ + 1;
    // The highest id is 0xFFFFFFFE; after it the numbering restarts at 1, since 0 is kept for
    // requests outside a session.
    if (id == 0xFFFFFFFF || id == 0) {
        id = 1;
    }
    if (!sessionOpen_) {
        id = 0;
        if (operationCode == kPtpOpenSession) {
            sessionOpen_ = true;
        }
    } else if (operationCode == kPtpCloseSession) {
        sessionOpen_ = false;
    }
    current_ = id;
    return id;
}
