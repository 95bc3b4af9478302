#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PTP data sets simcam answers with (ISO 15740): DeviceInfo, StorageInfo, ObjectInfo.
namespace simcam {

inline constexpr std::uint32_t kStorageId = 0x00010001;

struct DeviceDescription {
    std::string manufacturer = "Simulated";
    std::string model;
    std::string deviceVersion = "1.0";
    std::string serialNumber;
    std::string vendorDesc;
    std::vector<std::uint16_t> missingOperations;
    // 0: the whole data set; else at most this many bytes of it.
    std::size_t cut = 0;
};

// The operations, events and properties simcam knows.
const std::vector<std::uint16_t>& SupportedOperations();
const std::vector<std::uint16_t>& SupportedEvents();

std::vector<std::uint8_t> BuildDeviceInfo(const DeviceDescription& device);
std::vector<std::uint8_t> BuildStorageInfo();

struct ObjectDescription {
    std::uint16_t format = 0x3801;  // EXIF/JPEG
    std::uint64_t size = 0;
    std::uint32_t parent = 0;
    std::string fileName;
};

std::vector<std::uint8_t> BuildObjectInfo(const ObjectDescription& object);
// False when the bytes are not a whole ObjectInfo data set.
bool ParseObjectInfo(const std::vector<std::uint8_t>& bytes, ObjectDescription* object);

}  // namespace simcam
