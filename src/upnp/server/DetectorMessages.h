/*
 * Lays out the records that travel through the mailslots as fixed byte images, with the kind
 * numbers that tell them apart. A receiver reads the header first, picks the record by its kind,
 * checks the size and then copies it out with readMessage. The structs are packed and their sizes
 * are asserted, so a changed field stops the build instead of shifting the bytes that other
 * processes expect.
 */
#pragma once

#include "upnp/detector/DevInfoTblData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The binary messages of the device server and the wireless library: a header of dwComSize
// (total bytes) and dwComKind, then the payload of the kind; little-endian and packed.
namespace upnp {

inline constexpr std::uint32_t kWlVersion = 0x00010001;

inline constexpr std::uint32_t kKindForcedEnd = 0;
inline constexpr std::uint32_t kKindListRequest = 0x1000030;
inline constexpr std::uint32_t kKindCountRequest = 0x1000040;
inline constexpr std::uint32_t kKindUnusedRequest = 0x1000060;
inline constexpr std::uint32_t kKindUnsupported90 = 0x1000090;
inline constexpr std::uint32_t kKindUnsupportedB0 = 0x10000B0;
inline constexpr std::uint32_t kKindCompatible4MainWl = 0x3000010;
inline constexpr std::uint32_t kKindCompatible4MainWlReply = 0x3000020;
inline constexpr std::uint32_t kKindMainDisconnectWl = 0x3000030;
inline constexpr std::uint32_t kKindNotifyAliveWl = 0x3000040;
inline constexpr std::uint32_t kKindNotifyAliveWlReply = 0x3000050;
inline constexpr std::uint32_t kKindNotifyByebyeWl = 0x3000060;
inline constexpr std::uint32_t kKindSendPtpEventWl = 0x3000070;
inline constexpr std::uint32_t kKindNotifyServiceControlCode = 0x3000080;
inline constexpr std::uint32_t kKindNotifyServiceControlCodeReply = 0x3000090;

// The width is part of the wire format: the registration record is 8 + 4 + 260 = 272 bytes however
// short the name is.
inline constexpr std::size_t kSlotNameBytes = 260;

#pragma pack(push, 1)
struct ComHeader {
    std::uint32_t dwComSize;
    std::uint32_t dwComKind;
};

struct Compatible4MainWl {
    ComHeader header;
    std::uint32_t WlVer;
    char WlMailSlotName[kSlotNameBytes];
};

struct Compatible4MainWlReply {
    ComHeader header;
    std::uint32_t dwError;
    std::uint32_t dwServerVersion;
    std::uint32_t hClientFromMain;
};

// The common shape of messages whose payload is a single handle, 12 bytes in all; the kind decides
// whether it names a client or a camera.
struct HandleMessage {
    ComHeader header;
    std::uint32_t handle;
};

// The fixed part only. The DeviceInfo bytes follow it and devInfoSize counts them, so an
// announcement with 40 of them is 1126 + 40 = 1166 bytes long.
struct NotifyAliveWl {
    ComHeader header;
    std::uint32_t hClientFromMain;
    std::uint32_t hCameraInsFromWl;
    DevInfoTblData devInfo;
    std::uint32_t devInfoSize;
};

struct NotifyAliveWlReply {
    ComHeader header;
    std::uint32_t dwError;
    std::uint32_t hCameraInsFromWl;
    std::uint32_t hCameraInsFromMain;
};

// containerLength counts from its own field on, event parameters included: 4 + 2 + 2 + 4 is 12,
// and one 32-bit parameter behind the record makes it 16.
struct SendPtpEventWl {
    ComHeader header;
    std::uint32_t hCameraInsFromMain;
    std::uint32_t containerLength;
    std::uint16_t containerType;
    std::uint16_t evtCode;
    std::uint32_t transactionId;
};

struct NotifyServiceControlCode {
    ComHeader header;
    std::uint32_t svcCodeLen;
    std::uint32_t ctrlCode;
    std::uint32_t evtType;
    std::uint32_t eventDataSize;
    std::uint32_t sessionId;
};

struct NotifyServiceControlCodeReply {
    ComHeader header;
    std::uint32_t dwWLError;
    std::uint32_t hClientFromMain;
    std::uint32_t replyDatSize;
};
#pragma pack(pop)

static_assert(sizeof(Compatible4MainWl) == 272);
static_assert(sizeof(Compatible4MainWlReply) == 20);
// 8 for the header, 4 + 4 for the handles, 1106 for DevInfoTblData and 4 for devInfoSize; a change
// in DevInfoTblData shows up here.
static_assert(sizeof(NotifyAliveWl) == 1126);
static_assert(sizeof(NotifyAliveWlReply) == 20);
static_assert(sizeof(SendPtpEventWl) == 24);
static_assert(sizeof(NotifyServiceControlCode) == 28);
static_assert(sizeof(NotifyServiceControlCodeReply) == 20);

// The answer to a list request: a NOTIFY_ALIVE_WL without DeviceInfo and one byte more.
inline constexpr std::uint32_t kListAnswerSize = sizeof(NotifyAliveWl) + 1;

// Copies a packed record out of a message that holds at least its size.
template <typename T> T readMessage(const std::uint8_t* message)
{
    // The bytes are copied because a message buffer need not be aligned for T. T must be trivially
    // copyable, and the caller checks the length beforehand.
    T record;
    std::memcpy(&record, message, sizeof record);
    return record;
}

}  // namespace upnp
