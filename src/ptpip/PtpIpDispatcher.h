#pragma once

#include "ptpip/CNorvaPtpIpForISessionDataObj.h"
#include "ptpip/PtpIpPackets.h"

#include <cstdint>

// The packet types a dispatch accepts, as a mask of bits 1 << type.
constexpr std::uint32_t acceptMask(PtpIpPacketType type)
{
    return 1u << static_cast<std::uint32_t>(type);
}

struct DispatchOutcome {
    bool handled = false;
    PtpIpPacketType type = PtpIpPacketType::None;
    // A length below the header or above the largest packet emptied the buffer; above the
    // largest packet, the caller aborts the session.
    bool discarded = false;
    bool oversized = false;
};

// Takes the next packet of a connection's receive buffer and acts on the session with it, when its
// type is accepted; others are dropped. On the command connection, packets of another
// transaction (and, while the transaction is cancelled, all but its response) are dropped first.
// A Probe Request is only reported; the caller answers it.
DispatchOutcome dispatchPacket(
    CNorvaPtpIpForISessionDataObj& session, PtpIpConnection& connection, std::uint32_t accepted);
