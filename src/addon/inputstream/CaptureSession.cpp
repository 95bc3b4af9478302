/*
 * Receives captured frames, copies each from the GPU to memory and hands it to the owning sender,
 * at a limited rate. The constructor makes the pool and registers both handlers, Start begins the
 * capture, and Close undoes it all. mutex_ keeps a frame handler and Close apart, while the closed
 * handler works without it. The owner must outlive the session, because frames are sent through a
 * reference to it.
 */
#include "addon/inputstream/CaptureSession.h"

#include "OxwServiceAPI.pb.h"
#include "addon/inputstream/InputStreamFrameSender.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"
#include "quor/BasicBMP4.h"

#include <thread>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {
constexpr std::int32_t kBuffers = 2;
}

CaptureSession::CaptureSession(std::shared_ptr<d3d11::Device> device,
    std::shared_ptr<wgc::GraphicsCaptureItem> item, InputStreamFrameSender& owner)
    : item_(std::move(item))
    , device_(std::move(device))
    , lastSize_(item_->Size())
    , owner_(owner)
    , ownerId_(owner.Id())
    , lastFrameTime_(std::chrono::steady_clock::now())
{
    pool_ = wgc::Direct3D11CaptureFramePool::Create(
        device_, d3d11::kFormatB8G8R8A8, kBuffers, lastSize_);
    // Without a pool no capture is made, and Start later reports that as closed.
    if (pool_) {
        capture_ = pool_->CreateCaptureSession(item_);
        frameArrivedToken_ = pool_->AddFrameArrived([this] { OnFrameArrived(); });
    }
    closedToken_ = item_->AddClosed([this] { OnItemClosed(); });
}

CaptureSession::~CaptureSession()
{
    Close();
}

wgc::HRESULT CaptureSession::Start()
{
    if (closed_.load() || !capture_) {
        return wgc::kRoErrorClosed;
    }
    return capture_->StartCapture();
}

void CaptureSession::Close()
{
    // Waits for a frame in progress. OnItemClosed must not take this mutex: RemoveClosed below
    // waits for that handler while the lock is held, so both would hang.
    const std::lock_guard lock(mutex_);
    closing_ = true;
    if (closed_.exchange(true)) {
        return;
    }
    if (pool_) {
        pool_->RemoveFrameArrived(frameArrivedToken_);
    }
    item_->RemoveClosed(closedToken_);
    if (capture_) {
        capture_->Close();
    }
    if (pool_) {
        pool_->Close();
    }
    capture_.reset();
    pool_.reset();
    item_.reset();
}

void CaptureSession::OnFrameArrived()
{
    const std::lock_guard lock(mutex_);
    // Close has reset pool_ by then, so a late frame event must stop here.
    if (closing_) {
        return;
    }
    const std::unique_ptr<wgc::Direct3D11CaptureFrame> frame = pool_->TryGetNextFrame();
    if (!frame) {
        return;
    }
    bool recreate = false;
    if (!(frame->ContentSize() == lastSize_)) {
        lastSize_ = frame->ContentSize();
        recreate = true;
    }
    const auto now = std::chrono::steady_clock::now();
    // Waits for the later of two times. With the last frame at 100 ms, one arriving at 110 waits
    // until 133, and one at 150 only until 151.
    std::this_thread::sleep_until(
        std::max(lastFrameTime_ + kFramePeriod, now + std::chrono::milliseconds(1)));
    lastFrameTime_ = std::chrono::steady_clock::now();

    const std::shared_ptr<d3d11::Texture2D> surface = frame->Surface();
    const std::shared_ptr<d3d11::Device> device = surface->GetDevice();
    if (device) {
        d3d11::DeviceContext& context = device->GetImmediateContext();
        d3d11::Texture2DDesc desc = surface->Desc();
        // The CPU cannot map the captured texture itself, so a staging copy of the same size and
        // format is made. Staging textures allow no bind flags.
        desc.usage = d3d11::kUsageStaging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = d3d11::kCpuAccessRead;
        desc.miscFlags = 0;
        std::shared_ptr<d3d11::Texture2D> staging;
        d3d11::MappedSubresource mapped;
        if (device->CreateTexture2D(desc, staging) != d3d11::kOk) {
            PrintFailure("CreateTexture2D() failed");
        } else {
            context.CopyResource(*staging, *surface);
            if (context.Map(*staging, 0, d3d11::kMapRead, mapped) != d3d11::kOk) {
                PrintFailure("Map() failed");
            } else {
                // The row pitch can be larger than width times 4, so it is passed on separately.
                // The send has to finish before Unmap, which ends the validity of mapped.data.
                BasicBMP4 image(
                    ImageGeometry{mapped.rowPitch, 4, desc.width, desc.height}, mapped.data);
                owner_.SendFrame(image);
                context.Unmap(*staging, 0);
            }
        }
    }
    // Done last, after the current frame's surface has been copied, so that the next frames get
    // buffers of the new size.
    if (recreate) {
        pool_->Recreate(device_, d3d11::kFormatB8G8R8A8, kBuffers, lastSize_);
    }
}

void CaptureSession::OnItemClosed()
{
    // The exchange lets only the first event send the removal.
    if (removalSent_.exchange(true)) {
        return;
    }
    APICommand command;
    command.set_command_type(APICommand::INPUT_STREAM_REMOVE_FROM_ALL_SCENES);
    command.add_input_streams()->set_id(ownerId_);
    APIResponse response;
    SendBridgeCommand(kCommandChannel, command, response);
}
