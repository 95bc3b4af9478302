/*
 * Gives the message kinds, result codes and size limits of the messages between a camera's channel
 * and its clients. Requests and their replies have separate kinds, which lie 0x10 apart up to
 * kKindWlDisStrictlyReply. The values travel between processes, so changing one breaks a peer that
 * still uses the old number.
 */
#pragma once

#include <cstdint>

// The kinds and limits of the per-camera client channel.
namespace upnp {

inline constexpr std::uint32_t kKindChannelDisconnectNotice = 0x2000000;
inline constexpr std::uint32_t kKindCompatible4Wl = 0x2000010;
inline constexpr std::uint32_t kKindCompatible4WlReply = 0x2000020;
inline constexpr std::uint32_t kKindWlDisconnect = 0x2000030;
inline constexpr std::uint32_t kKindPtpCommand = 0x2000040;
inline constexpr std::uint32_t kKindPtpCommandReply = 0x2000050;
inline constexpr std::uint32_t kKindGetFileData = 0x2000060;
inline constexpr std::uint32_t kKindGetFileDataReply = 0x2000070;
inline constexpr std::uint32_t kKindGetFileDataCancel = 0x2000080;
inline constexpr std::uint32_t kKindGetFileDataEnd = 0x2000090;
inline constexpr std::uint32_t kKindSendFileDataStart = 0x20000A0;
inline constexpr std::uint32_t kKindSendFileDataStartReply = 0x20000B0;
inline constexpr std::uint32_t kKindSendFileDataTrans = 0x20000C0;
inline constexpr std::uint32_t kKindSendFileDataTransReply = 0x20000D0;
inline constexpr std::uint32_t kKindSendFileDataCancel = 0x20000E0;
inline constexpr std::uint32_t kKindSendFileDataEnd = 0x20000F0;
inline constexpr std::uint32_t kKindWlDisStrictly = 0x2000100;
inline constexpr std::uint32_t kKindWlDisStrictlyReply = 0x2000110;
inline constexpr std::uint32_t kKindChangePacketSizeWl = 0x200FF10;
inline constexpr std::uint32_t kKindChangePacketSizeWlReply = 0x200FF20;

inline constexpr std::uint32_t kChannelVersion = 0x00010001;
inline constexpr std::uint32_t kDisconnectNoticeResult = 0x400037;
inline constexpr std::uint32_t kResultVersionMismatch = 0x200006;
inline constexpr std::uint32_t kResultEmptyObject = 0x200008;
inline constexpr std::uint32_t kResultUnknownClient = 0x200022;
inline constexpr std::uint32_t kResultClientNotFound = 0x200004;
inline constexpr std::uint32_t kResultUploadCancelCode = 0x201F;

// A reply must fit one mailslot message; pieces stay well below it.
inline constexpr std::uint32_t kMinOutDatSize = 30;
// 16 MiB less 16 bytes, 16777200: with the 16 bytes that stand ahead of the response in a PTP
// reply, the whole message is at most 16 MiB.
inline constexpr std::uint32_t kMaxOutDatSize = (16u << 20) - 16;
// 4 MiB, or 4194304 bytes; a transfer that asks for pieces of 4194305 is refused.
inline constexpr std::uint32_t kMaxTransSize = 4u << 20;
// Bytes of a packed PtpInData: 2 for the code, 4 each for session and transaction, 20 for five
// parameters, 4 for the count and 4 for the next phase.
inline constexpr std::uint32_t kMinInDatSize = 38;
inline constexpr std::uint32_t kObjectInfoSize = 1148;
// ObjectCompressedSize sits at offset 8 of an ObjectInfo data set.
inline constexpr std::uint32_t kMinObjInfoSize = 12;

}  // namespace upnp
