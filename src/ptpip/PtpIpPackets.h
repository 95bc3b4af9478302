#pragma once

#include "ptpip/PtpIpTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The packet types of PTP/IP, which every dialect's packets are mapped to.
enum class PtpIpPacketType : std::uint32_t {
    None = 0,
    InitCommandRequest = 1,
    InitCommandAck = 2,
    InitEventRequest = 3,
    InitEventAck = 4,
    InitFail = 5,
    OperationRequest = 6,
    OperationResponse = 7,
    Event = 8,
    StartData = 9,
    Data = 10,
    Cancel = 11,
    EndData = 12,
    ProbeRequest = 13,
    ProbeResponse = 14,
};

// The largest packet any builder writes: an Init Command Request with a 39-character name.
inline constexpr std::size_t kLargestBuiltControlPacket = 128;
inline constexpr std::size_t kLongestFriendlyName = 39;
// An unknown data-in size, as the session keeps it.
inline constexpr std::uint64_t kUnknownDataSize = ~std::uint64_t(0);

// Sizes of one dialect's headers.
std::size_t packetHeaderSize(std::uint32_t version);
std::size_t dataHeaderSize(std::uint32_t version);

// The type of a dialect's type value, None for one the dialect does not know.
PtpIpPacketType toStandardPacketType(std::uint32_t version, std::uint32_t wireType);

// Builders: each writes one packet into out (room for it is the caller's: at most
// kLargestBuiltControlPacket, or dataHeaderSize + payload for Data) and returns its length, or 0
// when the dialect has no such packet.
std::size_t makeInitCommandRequest(std::uint32_t version, const PtpIpGuid& guid,
    std::u16string_view friendlyName, std::uint8_t* out);
std::size_t makeInitEventRequest(
    std::uint32_t version, std::uint32_t connectionNumber, std::uint8_t* out);
// The compact dialect's Init: the event connection's local port.
std::size_t makeInit2200(std::uint16_t eventPort, std::uint8_t* out);
std::size_t makeOperationRequest(std::uint32_t version, const PtpIpOperationRequest& request,
    std::uint32_t transactionId, std::uint8_t* out);
std::size_t makeStartData(
    std::uint32_t version, std::uint32_t transactionId, std::uint64_t totalSize, std::uint8_t* out);
// isLast: the piece completes the data-out phase (End Data where the dialect has it).
std::size_t makeDataPacket(std::uint32_t version, std::uint32_t transactionId,
    std::span<const std::uint8_t> payload, bool isLast, std::uint8_t* out);
std::size_t makeCancel(std::uint32_t version, std::uint32_t transactionId, std::uint8_t* out);
std::size_t makeProbeResponse(std::uint32_t version, std::uint8_t* out);

// One whole received packet of a dialect, with its fields read only where the packet holds
// them: a packet too short for its type parses as None.
struct PtpIpPacket {
    PtpIpPacketType type = PtpIpPacketType::None;
    std::uint32_t length = 0;
    std::uint32_t transactionId = 0;
    std::uint16_t code = 0;
    std::uint32_t parameterCount = 0;
    std::uint32_t parameters[5] = {};
    // Init Command Ack: connection number and, for version 1.0, the responder's version.
    std::uint32_t connectionNumber = 0;
    std::uint32_t responderVersion = 0;
    // Start Data: the announced size (kUnknownDataSize for the dialect's unknown mark).
    std::uint64_t totalSize = 0;
    // Data and End Data: the payload inside the packet.
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

// bytes holds exactly one packet (its length field equals bytes.size()).
PtpIpPacket parsePacket(std::uint32_t version, std::span<const std::uint8_t> bytes);

// The transaction id rule: the current id plus one, 0xFFFFFFFF skipped; 0 while no PTP session
// is open. OpenSession opens it, CloseSession closes it (and still gets the increased id).
class TransactionIds {
public:
    std::uint32_t next(std::uint16_t operationCode);
    std::uint32_t current() const { return current_; }
    void set(std::uint32_t current) { current_ = current; }
    bool sessionOpen() const { return sessionOpen_; }

private:
    std::uint32_t current_ = 0;
    bool sessionOpen_ = false;
};
