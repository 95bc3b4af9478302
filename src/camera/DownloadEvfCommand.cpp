#include "base/Log.h"
#include "camera/Camera.h"
#include "camera/CameraCommand.h"
#include "camera/StatusImages.h"
#include "quor/DrawImageFitted.h"
#include "quor/ImageLimits.h"
#include "quor/PlaceholderImages.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The placeholder of a busy or disconnected camera, drawn once per status: a missing picture
// file still counts as shown.
template <class Image>
uint32_t ShowStatusImage(Camera& camera, int32_t status, const std::wstring& path)
{
    if (camera.GetStatusImageShown() == status) {
        return 0;
    }
    Image image(path);
    Quor::DynamicImageBuffer& output = camera.GetOutputBuffer();
    // A proxy's camera that turns busy before its first frame has no frame size yet: the picture
    // gives it its own, so that the service is sent the picture instead of nothing.
    const ImageGeometry picture = *image.GetGeometry();
    if (status == kCameraBusy && camera.GetRole() == CameraRole::Proxy
        && output.GetGeometry()->IsEmpty() && !picture.IsEmpty()) {
        output.SetGeometry(picture);
    }
    // A status picture is drawn once per status: the scalar kernels are quick enough for it.
    Quor::DrawImageFitted(image, output, Quor::Pipeline::Kernels::Scalar);
    camera.FramePublished();
    camera.SetStatusImageShown(status);
    return 0;
}

// Copies the newest live-view JPEG into the compressed-frame ring and wakes the decompressor;
// the stream and image objects are released on every way out.
uint32_t FetchLiveView(Camera& camera, CvxCameraRef sdkCamera)
{
    CvxStreamRef stream = nullptr;
    CvxLiveViewImageRef image = nullptr;
    void* data = nullptr;
    uint64_t length = 0;
    uint32_t result = CvxNewMemoryStream(0, &stream);
    if (result == 0) {
        result = CvxNewLiveViewImage(stream, &image);
    }
    if (result == 0) {
        result = CvxFetchLiveViewImage(sdkCamera, image);
    }
    if (result == 0) {
        result = CvxStreamData(stream, &data);
    }
    if (result == 0 && data) {
        result = CvxStreamSize(stream, &length);
    }
    BufferRing* ring = camera.GetCompressedFrames();
    if (result == 0 && data && length > 0 && length <= ImageLimits::kMaxFrameBytes && ring) {
        const Quor::DynamicImageBuffer::RawBlock block
            = ring->AcquireRaw(static_cast<uint32_t>(length));
        if (block.pixels) {
            std::memcpy(block.pixels, data, static_cast<size_t>(length));
            ring->Release(block.pixels);
            camera.CompressedFrameStored();
        }
    }
    if (stream) {
        CvxReleaseObject(stream);
    }
    if (image) {
        CvxReleaseObject(image);
    }
    return result;
}

}  // namespace

uint32_t DownloadEvfCommand::Execute()
{
    const int32_t status = camera_->GetStatus();
    switch (status) {
    case kCameraBusy:
        return ShowStatusImage<BusyImage>(*camera_, status, GetBusyImagePath());
    case kCameraDisconnected:
        return ShowStatusImage<DisconnectedImage>(*camera_, status, GetNoDeviceImagePath());
    case kCameraStreaming:
        break;
    default:
        Log("DownloadEvfCommand: unexpected status: " + std::to_string(status), LogLevel::Warning);
        return 0;
    }
    CvxCameraRef sdkCamera = camera_->GetSdkCamera();
    if (!sdkCamera) {
        Log("DownloadEvfCommand: camera ref null", LogLevel::Warning);
        return 0;
    }
    const uint32_t result = FetchLiveView(*camera_, sdkCamera);
    if (result != 0 && result != CVX_ERR_OBJECT_NOTREADY) {
        Log("DownloadEvfCommand: error " + camera_->GetModelName(), LogLevel::Error);
        SetStatus(camera_, result);
    }
    return result;
}
