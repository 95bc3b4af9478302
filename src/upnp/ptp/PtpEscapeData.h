#pragma once

#include <cstdint>

// The records of one whole transaction through cPTPIPFORI::hapiEscape: packed, little-endian.
// A request is its 38-byte header followed by the data-out bytes; a reply is its 30-byte header
// followed by the data-in bytes. Every size that crosses hapiEscape counts its header.
#pragma pack(push, 1)
struct PtpInData {
    std::uint16_t operationCode;
    std::uint32_t sessionId;
    std::uint32_t transactionId;
    std::uint32_t parameters[5];
    std::uint32_t parameterCount;
    std::uint32_t nextPhase;
};

struct PtpOutData {
    std::uint16_t responseCode;
    std::uint32_t sessionId;
    std::uint32_t transactionId;
    std::uint32_t parameters[5];
};
#pragma pack(pop)

inline constexpr std::uint64_t kPtpInHeaderSize = 38;
inline constexpr std::uint64_t kPtpOutHeaderSize = 30;
static_assert(sizeof(PtpInData) == kPtpInHeaderSize);
static_assert(sizeof(PtpOutData) == kPtpOutHeaderSize);

// The next phase of a request.
inline constexpr std::uint32_t kPtpPhaseDataIn = 3;
inline constexpr std::uint32_t kPtpPhaseDataOut = 4;
inline constexpr std::uint32_t kPtpPhaseNoData = 5;

inline constexpr std::uint16_t kPtpResponseOk = 0x2001;

// The HRESULTs the binding produces itself.
namespace ptp_hr {
inline constexpr std::uint32_t kNoInterface = 0x80070485;
inline constexpr std::uint32_t kInvalidArg = 0x80070057;
inline constexpr std::uint32_t kOutOfMemory = 0x8007000E;
inline constexpr std::uint32_t kAborted = 0x800703E3;
inline constexpr std::uint32_t kBufferTooSmall = 0x80000008;
inline constexpr std::uint32_t kNetworkGone = 0x80070037;
inline constexpr std::uint32_t kFail = 0x80004005;

inline constexpr std::uint32_t fromWin32(std::uint32_t error)
{
    return error == 0 ? 0 : (error & 0xFFFF) | 0x80070000;
}

inline constexpr bool failed(std::uint32_t result)
{
    return (result & 0x80000000) != 0;
}
}  // namespace ptp_hr
