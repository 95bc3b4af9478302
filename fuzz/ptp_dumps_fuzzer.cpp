// The debug dumps of data sets as a camera may send them: the first byte chooses the dump, the
// next 30 bytes are the reply header, the rest the payload, and the payload size claimed may
// exceed what arrived; no dump reads outside the buffer.
#include "upnp/ptp/PtpDumps.h"
#include "upnp/ptp/cPTPBUF.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr PtpDumpFn kDumps[] = {dumpDeviceInfo, dumpObjectInfoFileName, dumpSendObjectInfoReply,
        dumpHandleArray, dumpObjectList, dumpCustomizeSpec, dumpCustomizeItems, dumpCustomizeData};
    if (size < 1 + 30) {
        return 0;
    }
    const PtpDumpFn dump = kDumps[data[0] % (sizeof kDumps / sizeof kDumps[0])];
    const std::size_t payload = size - 31;
    cPTPBUF in(cPTPBUF::kDataInHeaderRoom);
    if (in.allocate(payload) == nullptr) {
        return 0;
    }
    std::memcpy(in.block(), data + 1, 30);
    if (payload != 0) {
        std::memcpy(in.payload(), data + 31, payload);
    }
    in.received = payload + (data[0] & 0x80 ? 4096 : 0);
    const std::uint32_t parameters[5] = {1, 2, 3, 4, 5};
    dump("Fuzz", nullptr, &in, parameters);
    return 0;
}
