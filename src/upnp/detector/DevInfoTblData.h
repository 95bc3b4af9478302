#pragma once

#include <cstddef>
#include <cstdint>

namespace upnp {

#pragma pack(push, 1)
// The device record a camera instance fills and the device manager sends in NOTIFY_ALIVE_WL;
// little-endian, packed, 1106 bytes.
struct DevInfoTblData {
    char16_t internalName[512];  // "{UDN}\xxxxxxxx"
    char16_t modelName[32];
    std::uint16_t generation;  // 0
    std::uint32_t protocol;  // 1: PTP
    std::uint32_t modelId;  // from the model-id tables; 0 when unknown
    std::uint16_t interfaceType;  // 3: wireless
    std::uint16_t portType;  // 1: WIA
    std::uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(DevInfoTblData) == 1106);
static_assert(offsetof(DevInfoTblData, modelName) == 1024);
static_assert(offsetof(DevInfoTblData, generation) == 1088);
static_assert(offsetof(DevInfoTblData, protocol) == 1090);
static_assert(offsetof(DevInfoTblData, modelId) == 1094);
static_assert(offsetof(DevInfoTblData, interfaceType) == 1098);
static_assert(offsetof(DevInfoTblData, portType) == 1100);
static_assert(offsetof(DevInfoTblData, reserved) == 1102);

}  // namespace upnp
