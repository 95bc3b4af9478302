/*
 * Takes a packet from a connection's receive buffer and turns it into session state: connection
 * number, response, stored event or incoming data. dispatchPacket has the framer cut out the bytes
 * and parsePacket decode them, screens what arrived on the command connection and, if the caller
 * accepts the type, lets act update the session. The buffer stays locked throughout, and one call
 * acts on at most one packet, so arrival is signalled again when another is waiting.
 */
#include "ptpip/PtpIpDispatcher.h"

#include "ptpip/PtpIpFramer.h"

#include <algorithm>
#include <vector>

namespace {

bool passesCommandFilter(const CNorvaPtpIpForISessionDataObj& session, const PtpIpPacket& packet)
{
    // A response of another transaction (a doubled or late one) would end the current one with
    // the wrong code; a cancelled transaction's response carries the current id.
    if (packet.type == PtpIpPacketType::OperationResponse) {
        return packet.transactionId == session.ids.current();
    }
    // The response was let through above, so a cancelled transaction can still finish while its
    // leftover data is dropped.
    if (session.cancelled) {
        return false;
    }
    return packet.transactionId == 0 || packet.transactionId == session.ids.current();
}

void act(CNorvaPtpIpForISessionDataObj& session, const PtpIpPacket& packet)
{
    switch (packet.type) {
    case PtpIpPacketType::InitCommandAck:
        session.connectionNumber = packet.connectionNumber;
        session.responderVersion = packet.responderVersion;
        break;
    case PtpIpPacketType::OperationResponse:
        // Clearing first keeps parameters of an earlier, longer response from showing behind the
        // new ones.
        session.response = {};
        session.response.responseCode = packet.code;
        session.response.transactionId = packet.transactionId;
        session.response.parameterCount = std::min<std::uint32_t>(packet.parameterCount, 5);
        // Element by element: the record is packed.
        for (std::uint32_t i = 0; i < session.response.parameterCount; ++i) {
            session.response.parameters[i] = packet.parameters[i];
        }
        break;
    case PtpIpPacketType::Event:
        session.storedEvent = {};
        session.storedEvent.eventCode = packet.code;
        session.storedEvent.transactionId = packet.transactionId;
        // parsePacket can deliver five parameters, but a stored event keeps three, so the last two
        // of five are left out.
        session.storedEvent.parameterCount = std::min<std::uint32_t>(packet.parameterCount, 3);
        for (std::uint32_t i = 0; i < session.storedEvent.parameterCount; ++i) {
            session.storedEvent.parameters[i] = packet.parameters[i];
        }
        break;
    case PtpIpPacketType::StartData:
        session.dataInTotal = packet.totalSize;
        session.dataInRemaining = packet.totalSize;
        if (packet.totalSize == kUnknownDataSize) {
            session.markCancelled();
        }
        break;
    case PtpIpPacketType::Data:
    case PtpIpPacketType::EndData:
        // An empty data packet ends the phase, however many bytes are still due.
        if (packet.payloadSize == 0) {
            session.dataInRemaining = 0;
            session.dataInEnded = true;
        } else if (session.dataInTotal == kUnknownDataSize) {
            session.dataIn.writeData(packet.payload, packet.payloadSize);
        } else {
            // Bytes beyond the announced size are dropped, so that the phase still ends.
            const std::size_t kept = static_cast<std::size_t>(
                std::min<std::uint64_t>(session.dataInRemaining, packet.payloadSize));
            // With 100 bytes due and 300 received, kept is 100 and dataInRemaining falls to 0; a
            // further packet then has kept 0 and writes nothing.
            if (kept > 0) {
                session.dataIn.writeData(packet.payload, kept);
            }
            session.dataInRemaining -= kept;
        }
        break;
    default:
        break;
    }
}

}  // namespace

DispatchOutcome dispatchPacket(
    CNorvaPtpIpForISessionDataObj& session, PtpIpConnection& connection, std::uint32_t accepted)
{
    DispatchOutcome outcome;
    cLOCKMutex lock;
    // The framer's functions lock this buffer again while it is held, so the lock has to be
    // re-entrant within a thread.
    if (connection.receive.lock(lock, 1000) != 0) {
        return outcome;
    }
    std::vector<std::uint8_t> bytes;
    PtpIpPacket packet;
    for (;;) {
        const FrameResult framed = takeNextPacket(connection.receive, session.version, bytes);
        outcome.oversized = framed == FrameResult::Oversized;
        outcome.discarded = outcome.oversized || framed == FrameResult::Discarded;
        if (framed != FrameResult::Packet) {
            return outcome;
        }
        packet = parsePacket(session.version, bytes);
        // A filtered packet is already gone from the buffer; the loop goes on until one passes or
        // the framer has none to give.
        if (!session.isCommand(connection) || passesCommandFilter(session, packet)) {
            break;
        }
    }
    // The type is reported even when it is not accepted, with handled left false.
    outcome.type = packet.type;
    if (packet.type != PtpIpPacketType::None && (accepted & acceptMask(packet.type)) != 0
        && packet.type != PtpIpPacketType::InitFail) {
        act(session, packet);
        outcome.handled = true;
    }
    if (holdsCompletePacket(connection.receive, session.version)) {
        connection.dataArrived.set();
    }
    return outcome;
}
