#include "ptpip/CNorvaPtpIpForISessionDataObj.h"

CNorvaPtpIpForISessionDataObj::CNorvaPtpIpForISessionDataObj(
    std::uint16_t slot, std::uint32_t version)
    : slotIndex(slot)
    , version(version)
{
    command.receive.clearData(131072, 16384);
    event.receive.clearData(0, 220);
    dataIn.clearData(0, 10240);
}

CNorvaPtpIpForISessionDataObj::~CNorvaPtpIpForISessionDataObj()
{
    // A connection's lock is taken and given back before it goes, so that no sender is inside.
    for (PtpIpConnection* connection : {&command, &event}) {
        cLOCKMutex lock(&connection->lock);
        lock.acquire(5000);
    }
}

void CNorvaPtpIpForISessionDataObj::markCancelled()
{
    cancelled = true;
    cancel.set();
}

std::size_t CNorvaPtpIpForISessionDataObj::unread(const PtpIpConnection& connection) const
{
    std::size_t held = connection.receive.count();
    if (isCommand(connection)) {
        held += dataIn.count();
    }
    return held;
}
