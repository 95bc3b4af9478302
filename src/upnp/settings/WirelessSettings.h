#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kSettingTextChars = 260;

// The detector's settings record; zero and empty until the settings are first read.
struct WirelessSettings {
    // Keep-alive ping to a connected camera, ms.
    std::uint32_t PinInterval = 0;
    // Between UPnP search passes, ms.
    std::uint32_t SearchInterval = 0;
    // The PTP/IP protocol version offered to cameras.
    std::uint32_t ProtocolVer = 0;
    // Cameras connected at once.
    std::uint32_t AcceptMax = 0;
    // Whether cameras without a matching target identifier may connect.
    std::uint32_t EnableAnonymousConnection = 0;
    // The UPnP search target, at most 259 characters.
    std::wstring SearchType;
    // The target identifiers of cameras paired with this PC as a multi-string: each identifier
    // with its NUL, then the empty end string. Empty (length 0) until read.
    std::wstring KELTargetID;
};
