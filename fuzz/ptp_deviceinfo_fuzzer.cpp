// A camera's DeviceInfo as it may arrive: the walk and the accessors never read outside the data
// set, every field they find lies wholly inside it, and an operation they list is supported.
#include "upnp/ptp/CPTPCtrl.h"
#include "upnp/ptp/PtpDeviceInfoWalker.h"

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

void CheckInside(const PtpDeviceInfoFields::Span& span, std::size_t unit, const std::uint8_t* begin,
    std::size_t size)
{
    if (!span.present || span.count == 0) {
        return;
    }
    Check(span.first >= begin);
    Check(static_cast<std::size_t>(span.first - begin) + span.count * unit <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that a read past it is seen.
    const std::vector<std::uint8_t> info(data, data + size);
    const std::uint8_t* bytes = info.data();
    const PtpDeviceInfoFields fields = walkDeviceInfo(bytes, info.size());
    CheckInside(fields.vendorExtensionDesc, 2, bytes, info.size());
    for (const PtpDeviceInfoFields::Span& span : fields.arrays) {
        CheckInside(span, 2, bytes, info.size());
    }
    for (const PtpDeviceInfoFields::Span& span : fields.strings) {
        CheckInside(span, 2, bytes, info.size());
    }
    PtpDataSpan operations;
    if (CPTPCtrl::getOperationsSupported(bytes, info.size(), &operations) && operations.count > 0) {
        Check(CPTPCtrl::isSupportedOperation(readLe16(operations.first), bytes, info.size()));
    }
    PtpDataSpan props;
    if (CPTPCtrl::getDevicePropsSupported(bytes, info.size(), &props) && props.count > 0) {
        Check(CPTPCtrl::isSupportedDevProp(readLe16(props.first), bytes, info.size()));
    }
    PtpDataSpan text;
    CPTPCtrl::getModel(bytes, info.size(), &text);
    CPTPCtrl::getDeviceVersion(bytes, info.size(), &text);
    CPTPCtrl::isSupportedOperation(0x902F, bytes, info.size());
    return 0;
}
