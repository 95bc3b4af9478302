#pragma once

#include <cstdint>

// The records the transport interface reads and writes: packed, little-endian, owned by the
// caller.
#pragma pack(push, 1)
struct PtpIpOperationRequest {
    std::uint16_t operationCode;
    std::uint64_t dataOutSize;
    std::uint32_t transactionId;
    std::uint32_t parameterCount;
    std::uint32_t parameters[5];
};

struct PtpIpOperationResponse {
    std::uint16_t responseCode;
    std::uint32_t transactionId;
    std::uint32_t parameterCount;
    std::uint32_t parameters[5];
};

struct PtpIpEventData {
    std::uint16_t eventCode;
    std::uint32_t transactionId;
    std::uint32_t parameterCount;
    std::uint32_t parameters[3];
};

// The initiator GUID: 16 bytes that the library passes on without giving them a meaning.
struct PtpIpGuid {
    std::uint8_t bytes[16];
};
#pragma pack(pop)

static_assert(sizeof(PtpIpOperationRequest) == 38);
static_assert(sizeof(PtpIpOperationResponse) == 30);
static_assert(sizeof(PtpIpEventData) == 22);
static_assert(sizeof(PtpIpGuid) == 16);

// The protocol versions, each a wire dialect.
inline constexpr std::uint32_t kPtpIpVersion10 = 0x10000;
inline constexpr std::uint32_t kPtpIpVersion99D6 = 0x99D6;
inline constexpr std::uint32_t kPtpIpVersion99C0 = 0x99C0;
inline constexpr std::uint32_t kPtpIpVersion2200 = 0x2200;

inline bool isPtpIpVersion(std::uint32_t version)
{
    return version == kPtpIpVersion10 || version == kPtpIpVersion99D6
        || version == kPtpIpVersion99C0 || version == kPtpIpVersion2200;
}

// Result codes of the transport interface.
namespace ptpip_result {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kNotInitialised = 0x80000007;
inline constexpr std::uint32_t kSocketSetup = 0x80004005;
inline constexpr std::uint32_t kInvalidArgument = 0x80070057;
inline constexpr std::uint32_t kNoSlotOrMemory = 0x8007000E;
inline constexpr std::uint32_t kUnknownVersion = 0x80070032;
inline constexpr std::uint32_t kConnectError = 0x80070002;
inline constexpr std::uint32_t kNotConnected = 0x80070037;
inline constexpr std::uint32_t kWrongPhase = 0x80070001;
inline constexpr std::uint32_t kLockTimeout = 0x800700A7;
inline constexpr std::uint32_t kCancelled = 0x800703E3;
inline constexpr std::uint32_t kAborted = 0x80070005;
}  // namespace ptpip_result

// PTP codes the transport itself looks at.
inline constexpr std::uint16_t kPtpOpenSession = 0x1002;
inline constexpr std::uint16_t kPtpCloseSession = 0x1003;
inline constexpr std::uint16_t kPtpTransactionCancelled = 0x201F;
