#pragma once

#include "platform/Guid.h"

#include <optional>
#include <string>
#include <string_view>

// The GUIDs of device descriptions: UDNs and target ids as text, with an optional "uuid:" prefix
// (any letter case) and optional braces.
namespace upnp {

std::optional<Guid> parseUpnpGuid(std::string_view text);
bool sameGuid(const Guid& a, const Guid& b);

// {00000000-0000-0000-0001-FFFFFFFFFFFF}: a camera that asks to be paired.
Guid specialTargetId();
// A target GUID not set: every byte FF.
Guid unsetTargetId();

// The MAC address text of a UDN: its memory bytes 10 to 15 as "00:1A:2B:3C:4D:5E".
std::string macText(const Guid& udn);
// Bytes 9 (high) and 8 (low) of the UDN.
unsigned pairingVersion(const Guid& udn);
// "{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}"
std::string guidText(const Guid& guid);

}  // namespace upnp
