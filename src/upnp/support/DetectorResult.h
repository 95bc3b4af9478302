#pragma once

#include <cstdint>

// The results of the detector's classes above the PTP/IP binding: 0 success; 0x100000 + the
// camera's PTP response code when it answered other than OK; 0x200000 + a general code;
// 0x300000 + the low 16 bits of a failed transport result; 0x400000 + a Windows error code.
namespace upnp {

using DetectorResult = std::uint32_t;

inline constexpr DetectorResult kResultOk = 0;
inline constexpr DetectorResult kResultFailed = 0x200002;
inline constexpr DetectorResult kResultOutOfMemory = 0x200003;
inline constexpr DetectorResult kResultCancelled = 0x200005;
inline constexpr DetectorResult kResultNoServer = 0x200008;
inline constexpr DetectorResult kResultInvalidArg = 0x200021;
inline constexpr DetectorResult kResultTimeout = 0x200062;
inline constexpr DetectorResult kResultBufferTooSmall = 0x200063;

inline constexpr DetectorResult kSystemResultBit = 0x400000;

constexpr DetectorResult systemResult(std::uint32_t windowsError)
{
    return kSystemResultBit | windowsError;
}

constexpr DetectorResult ptpResult(std::uint16_t responseCode)
{
    return 0x100000 + responseCode;
}

constexpr DetectorResult transportResult(std::uint32_t failure)
{
    return 0x300000 + (failure & 0xFFFF);
}

}  // namespace upnp
