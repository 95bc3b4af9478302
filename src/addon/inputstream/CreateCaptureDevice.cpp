/*
 * Creates the capture's Direct3D device, with BGRA support for the pool's pixel format. Only the
 * "unsupported" error leads to the software rasterizer; any other failure gives null at once.
 */
#include "addon/inputstream/CreateCaptureDevice.h"

std::shared_ptr<d3d11::Device> CreateCaptureDevice()
{
    std::shared_ptr<d3d11::Device> device;
    d3d11::HRESULT result = d3d11::D3D11CreateDevice(
        d3d11::DriverType::Hardware, d3d11::kCreateDeviceBgraSupport, d3d11::kSdkVersion, device);
    if (result == d3d11::kDxgiErrorUnsupported) {
        device.reset();
        result = d3d11::D3D11CreateDevice(
            d3d11::DriverType::Warp, d3d11::kCreateDeviceBgraSupport, d3d11::kSdkVersion, device);
    }
    return result == d3d11::kOk ? device : nullptr;
}
