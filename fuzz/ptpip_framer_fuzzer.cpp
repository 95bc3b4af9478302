// The PTP/IP framer and dispatcher of each dialect on any byte stream: the stream cut into pieces
// anywhere gives the same packets, with the same effect on the session, as the stream in one
// piece, up to the first length that empties the buffer; nothing is read outside a packet.
#include "ptpip/CNorvaPtpIpForISessionDataObj.h"
#include "ptpip/PtpIpDispatcher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kVersions[] = {0x10000, 0x99D6, 0x99C0, 0x2200};

struct Step {
    bool handled;
    PtpIpPacketType type;
    bool discarded;
    std::uint16_t responseCode;
    std::uint32_t responseParameters;
    std::uint16_t eventCode;
    std::uint64_t dataInTotal;
    std::size_t dataInHeld;

    bool operator==(const Step& other) const
    {
        return handled == other.handled && type == other.type && discarded == other.discarded
            && responseCode == other.responseCode && responseParameters == other.responseParameters
            && eventCode == other.eventCode && dataInTotal == other.dataInTotal
            && dataInHeld == other.dataInHeld;
    }
};

constexpr std::uint32_t kAll = 0xFFFFFFFEu;

// Dispatches every whole packet buffered; false once a bad length emptied the buffer.
bool drain(
    CNorvaPtpIpForISessionDataObj& session, PtpIpConnection& connection, std::vector<Step>& steps)
{
    for (;;) {
        const std::size_t before = connection.receive.count();
        const DispatchOutcome outcome = dispatchPacket(session, connection, kAll);
        if (outcome.discarded) {
            steps.push_back({false, PtpIpPacketType::None, true, 0, 0, 0, 0, 0});
            return false;
        }
        if (connection.receive.count() == before) {
            return true;
        }
        // Packets dropped by the command filter or of no type leave no step: how many of them
        // one call drops depends on how much has arrived.
        if (!outcome.handled && outcome.type == PtpIpPacketType::None) {
            continue;
        }
        steps.push_back({outcome.handled, outcome.type, false, session.response.responseCode,
            session.response.parameterCount, session.storedEvent.eventCode, session.dataInTotal,
            session.dataIn.count()});
    }
}

std::vector<Step> run(std::uint32_t version, bool command, const std::uint8_t* data,
    const std::vector<std::size_t>& cuts)
{
    CNorvaPtpIpForISessionDataObj session(0, version);
    PtpIpConnection& connection = command ? session.command : session.event;
    std::vector<Step> steps;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        // Each piece in a buffer of its own size, so a read beyond it is seen.
        std::vector<std::uint8_t> piece(data + at, data + cut);
        connection.receive.writeData(piece.data(), piece.size());
        at = cut;
        if (!drain(session, connection, steps)) {
            break;
        }
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::uint32_t version = kVersions[data[0] & 3];
    const bool command = (data[0] & 4) != 0;
    std::uint32_t seed = data[1];
    data += 2;
    size -= 2;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        at = std::min(size, at + 1 + (seed >> 16) % 64);
        cuts.push_back(at);
    }
    const std::vector<Step> whole = run(version, command, data, {size});
    const std::vector<Step> split = run(version, command, data, cuts);
    // Up to the first emptying, the same steps in the same order.
    std::size_t compared = std::min(whole.size(), split.size());
    for (std::size_t i = 0; i < compared; ++i) {
        if (whole[i].discarded || split[i].discarded) {
            break;
        }
        if (!(whole[i] == split[i])) {
            std::abort();
        }
    }
    return 0;
}
