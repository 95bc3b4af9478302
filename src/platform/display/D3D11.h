#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Direct3D 11 as far as copying captured frames to memory needs it: a device (hardware or the
// WARP rasterizer), 2D textures in memory, and an immediate context that copies and maps them.
namespace d3d11 {

using HRESULT = std::int32_t;
inline constexpr HRESULT kOk = 0;
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
// DXGI_ERROR_UNSUPPORTED: no hardware device on this machine.
inline constexpr HRESULT kDxgiErrorUnsupported = static_cast<HRESULT>(0x887A0004u);

enum class DriverType : std::int32_t { Hardware = 1, Warp = 5 };
inline constexpr std::uint32_t kCreateDeviceBgraSupport = 0x20;
inline constexpr std::uint32_t kSdkVersion = 7;
// DXGI_FORMAT_B8G8R8A8_UNORM.
inline constexpr std::int32_t kFormatB8G8R8A8 = 87;
inline constexpr std::int32_t kUsageDefault = 0;
inline constexpr std::int32_t kUsageStaging = 3;
inline constexpr std::uint32_t kCpuAccessRead = 0x20000;
inline constexpr std::int32_t kMapRead = 1;

struct Texture2DDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t format = kFormatB8G8R8A8;
    std::int32_t usage = kUsageDefault;
    std::uint32_t bindFlags = 0;
    std::uint32_t cpuAccessFlags = 0;
    std::uint32_t miscFlags = 0;
};

class Device;

// A BGRA texture's memory: rows of `RowPitch()` bytes. A staging texture's pitch is its row
// rounded up to the desktop's row-pitch alignment, as drivers lay them out; others have none.
class Texture2D {
public:
    Texture2D(const Texture2DDesc& desc, std::uint32_t rowPitch);
    const Texture2DDesc& Desc() const { return desc_; }
    std::uint32_t RowPitch() const { return rowPitch_; }
    std::uint8_t* Bytes() { return bytes_.data(); }
    const std::uint8_t* Bytes() const { return bytes_.data(); }
    std::shared_ptr<Device> GetDevice() const { return device_.lock(); }
    void SetDevice(const std::shared_ptr<Device>& device) { device_ = device; }

private:
    Texture2DDesc desc_;
    std::uint32_t rowPitch_;
    std::vector<std::uint8_t> bytes_;
    std::weak_ptr<Device> device_;
    friend class DeviceContext;
    bool mapped_ = false;
};

struct MappedSubresource {
    std::uint8_t* data = nullptr;
    std::uint32_t rowPitch = 0;
};

class DeviceContext {
public:
    // Copies the rows both textures hold.
    void CopyResource(Texture2D& destination, const Texture2D& source);
    // Maps a staging texture readable by the CPU; fails when a failure is armed.
    HRESULT Map(Texture2D& texture, std::uint32_t subresource, std::int32_t mapType,
        MappedSubresource& mapped);
    void Unmap(Texture2D& texture, std::uint32_t subresource);
};

class Device : public std::enable_shared_from_this<Device> {
public:
    explicit Device(DriverType type)
        : type_(type)
    { }
    DriverType Type() const { return type_; }
    // A texture of the description; fails for an empty one or when a failure is armed.
    HRESULT CreateTexture2D(const Texture2DDesc& desc, std::shared_ptr<Texture2D>& texture);
    DeviceContext& GetImmediateContext() { return context_; }

private:
    DriverType type_;
    DeviceContext context_;
};

// A device of the driver type: without hardware in the desktop's description a hardware device
// fails with DXGI_ERROR_UNSUPPORTED; WARP always works.
HRESULT D3D11CreateDevice(DriverType type, std::uint32_t flags, std::uint32_t sdkVersion,
    std::shared_ptr<Device>& device);

}  // namespace d3d11
