/*
 * Builds and parses PTP data sets field by field. The formats carry no field names, so the order
 * and width of the writes are the format, and the skips in ParseObjectInfo must match what
 * BuildObjectInfo writes.
 */
#include "PtpDataSets.h"

#include "WireBytes.h"

namespace simcam {

// This list is what DeviceInfo announces; ResponderSession::execute has its own switch, so a new
// operation must be added in both places.
const std::vector<std::uint16_t>& SupportedOperations()
{
    static const std::vector<std::uint16_t> operations = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005,
        0x1006, 0x1007, 0x1008, 0x1009, 0x100C, 0x100D, 0x1015, 0x902F};
    return operations;
}

const std::vector<std::uint16_t>& SupportedEvents()
{
    static const std::vector<std::uint16_t> events = {0x4002, 0x4004, 0x4008, 0xC017};
    return events;
}

std::vector<std::uint8_t> BuildDeviceInfo(const DeviceDescription& device)
{
    std::vector<std::uint16_t> operations;
    for (std::uint16_t code : SupportedOperations()) {
        bool missing = false;
        for (std::uint16_t left : device.missingOperations) {
            // A missing operation is only left out of the announced list; nothing here stops it
            // from being executed.
            missing = missing || left == code;
        }
        if (!missing) {
            operations.push_back(code);
        }
    }
    WireWriter out;
    // The four arrays after the functional mode are operations, events, device properties and
    // capture formats, followed by image formats; an empty one must still be written to keep the
    // later fields in place.
    out.u16(100)  // StandardVersion 1.00
        .u32(0)  // VendorExtensionID
        .u16(0)  // VendorExtensionVersion
        .ptpString(device.vendorDesc)
        .u16(0)  // FunctionalMode
        .u16Array(operations)
        .u16Array(SupportedEvents())
        .u16Array({0xD032})
        .u16Array({})
        .u16Array({0x3801})
        .ptpString(device.manufacturer)
        .ptpString(device.model)
        .ptpString(device.deviceVersion)
        .ptpString(device.serialNumber);
    std::vector<std::uint8_t> bytes = std::move(out.data());
    // Cuts the finished bytes wherever the limit falls, even inside a string or array, to give a
    // truncated data set. A limit at or above the full size changes nothing.
    if (device.cut != 0 && device.cut < bytes.size()) {
        bytes.resize(device.cut);
    }
    return bytes;
}

std::vector<std::uint8_t> BuildStorageInfo()
{
    WireWriter out;
    out.u16(0x0004)  // removable RAM
        .u16(0x0002)  // generic hierarchical
        .u16(0x0000)  // read-write
        .u64(32ull * 1024 * 1024 * 1024)
        .u64(16ull * 1024 * 1024 * 1024)
        .u32(0xFFFFFFFF)
        .ptpString("Simulated card")
        .ptpString("SIMCAM");
    return std::move(out.data());
}

std::vector<std::uint8_t> BuildObjectInfo(const ObjectDescription& object)
{
    WireWriter out;
    // The size field has 32 bits, so an object of 5 GiB is reported as 0xFFFFFFFF rather than
    // wrapped to 1 GiB.
    out.u32(kStorageId)
        .u16(object.format)
        .u16(0)
        .u32(object.size > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<std::uint32_t>(object.size))
        .u16(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(object.parent)
        .u16(0)
        .u32(0)
        .u32(0)
        .ptpString(object.fileName)
        .ptpString("20261219T120000")
        .ptpString("20261219T120000")
        .ptpString("");
    return std::move(out.data());
}

// Fields are stored as they are read, so the object may be partly filled when the result is false.
bool ParseObjectInfo(const std::vector<std::uint8_t>& bytes, ObjectDescription* object)
{
    WireReader in(bytes.data(), bytes.size());
    in.u32();
    object->format = in.u16();
    in.u16();
    object->size = in.u32();
    // Skips the thumbnail format (2 bytes) and six 32-bit fields on thumbnail and image
    // dimensions, 26 bytes in all, which puts the parent at offset 38.
    in.skip(2 + 4 * 6);
    object->parent = in.u32();
    // Skips the association type and description and the sequence number; the file name starts at
    // offset 52.
    in.skip(2 + 4 + 4);
    object->fileName = in.ptpString();
    in.ptpString();
    in.ptpString();
    in.ptpString();
    return in.ok();
}

}  // namespace simcam
