// A property string as a camera may send it: whatever its count byte says, the text copied holds
// only code units that arrived, ends with its terminator inside the destination, and the size
// reported is what the copy needs.
#include "upnp/ptp/tests/CannedCtrl.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the destination's size in bytes; the rest is the payload.
    const std::size_t destinationBytes = data[0];
    CannedCtrl ctrl(std::vector<std::uint8_t>(data + 1, data + size));
    DevItf itf;
    ctrl.shiftState4PowerON(&itf);
    std::vector<char16_t> destination(destinationBytes / 2 + 1, u'#');
    std::uint64_t needed = 0;
    const std::uint32_t result = ctrl.ptpGetDevicePropString(
        &itf, 0xD032, destination.data(), destinationBytes, &needed, nullptr);
    const std::size_t payload = size - 1;
    const std::uint64_t arrived = payload == 0 ? 0 : (payload - 1) / 2;
    Check(needed >= 2 && needed <= (arrived == 0 ? 2 : 2 * arrived));
    if (result == 0) {
        Check(needed <= destinationBytes);
        Check(destination[needed / 2 - 1] == 0);
    } else {
        Check(result == 0x200063 && needed > destinationBytes);
    }
    return 0;
}
