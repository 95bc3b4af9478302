/*
 * Sends images to an input stream's own message channel from a worker thread. In queue mode the
 * worker takes the newest image that PushFrame left; in the capture modes it pumps messages, and
 * CaptureSession calls SendFrame for each frame. queueMutex_ guards the one waiting image and
 * portMutex_ the port pointer. The id has to be set before EnsurePort, and a port has to exist for
 * frames to go out, because SendFrame drops them without one.
 */
#include "addon/inputstream/InputStreamFrameSender.h"

#include "addon/inputstream/CaptureSession.h"
#include "addon/inputstream/CreateCaptureDevice.h"
#include "addon/runtime/PrintFailure.h"
#include "common/messaging/MessagePort.h"
#include "platform/display/ThreadMessageQueue.h"
#include "quor/BasicBMP4.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr char kChannelPrefix[] = "com.norva.vel.OxaWebcamUtility.InputStream.";
constexpr std::size_t kHeaderBytes = 12;

// Writes the lowest byte first, whatever the byte order of the machine.
void PutInt32(std::uint8_t* at, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index) {
        at[index] = static_cast<std::uint8_t>(value >> (8 * index) & 0xff);
    }
}

}  // namespace

InputStreamFrameSender::InputStreamFrameSender() = default;

// The worker is joined first, so nothing uses the session or the queue while they are cleared.
InputStreamFrameSender::~InputStreamFrameSender()
{
    Stop();
    StopCapture();
    ClearQueue();
}

std::string InputStreamFrameSender::ChannelNameOf(std::int32_t id)
{
    return kChannelPrefix + std::to_string(id);
}

void InputStreamFrameSender::SetId(std::int32_t id)
{
    id_ = id;
    channelName_ = ChannelNameOf(id);
}

// Keeps a port that is already there, so a changed id takes effect only after Stop has released
// the old one.
void InputStreamFrameSender::EnsurePort()
{
    const std::lock_guard lock(portMutex_);
    if (!port_) {
        port_ = std::make_unique<MessagePort>();
        port_->SetTargetName(channelName_);
        port_->SetConnectTimeout(kConnectTimeout);
    }
}

bool InputStreamFrameSender::HasPort()
{
    const std::lock_guard lock(portMutex_);
    return port_ != nullptr;
}

bool InputStreamFrameSender::Start()
{
    return worker_.Start([this] { Run(); });
}

void InputStreamFrameSender::Stop()
{
    if (worker_.IsRunning()) {
        // The stop signal comes before the interrupt, so the worker does not go on to another
        // frame once its blocked send returns.
        worker_.Signal().Stop();
        {
            // Held only for the interrupt: SendFrame takes the same mutex, so joining the worker
            // with it locked could hang.
            const std::lock_guard lock(portMutex_);
            if (port_) {
                port_->Interrupt();
            }
        }
        worker_.Stop();
    }
    const std::lock_guard lock(portMutex_);
    port_.reset();
}

void InputStreamFrameSender::PushFrame(std::unique_ptr<BasicBMP4> image)
{
    // Declared outside the locked block, so the replaced image is freed after the mutex is
    // released.
    std::unique_ptr<BasicBMP4> replaced;
    {
        const std::lock_guard lock(queueMutex_);
        replaced = std::exchange(queued_, std::move(image));
    }
}

void InputStreamFrameSender::ClearQueue()
{
    // Declared before the lock and therefore destroyed after it, which keeps freeing the image out
    // of the locked section.
    std::unique_ptr<BasicBMP4> dropped;
    const std::lock_guard lock(queueMutex_);
    dropped = std::move(queued_);
}

// False also while an image already taken from the queue is still being sent.
bool InputStreamFrameSender::HasQueuedFrame()
{
    const std::lock_guard lock(queueMutex_);
    return queued_ != nullptr;
}

void InputStreamFrameSender::Run()
{
    ThreadSignal& signal = worker_.Signal();
    // The capture is started on this thread because its frame events arrive through this thread's
    // messages. If it fails, the loop runs on without frames until it is stopped.
    if (mode_.load() != kModeFrameQueue) {
        StartCapture();
    }
    while (signal.IsRunning()) {
        // The queue waits out its period before it looks, so that images queued right after the
        // start are taken together and only the newest goes.
        if (mode_.load() == kModeFrameQueue) {
            if (!signal.SleepFor(kQueuePeriod)) {
                break;
            }
            SendQueuedFrame();
            continue;
        }
        // The capture's frames arrive as messages of this thread.
        MSG message;
        // Takes one message at most and does not wait for one, so the stop signal is looked at on
        // every pass.
        if (PeekMessageA(&message, nullptr, 0, 0, kPmRemove)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (!signal.SleepFor(kCapturePeriod)) {
            break;
        }
    }
    EndFailedSends();
}

void InputStreamFrameSender::SendQueuedFrame()
{
    std::unique_ptr<BasicBMP4> image;
    {
        // Only the handover is locked; during a slow send PushFrame can already queue the next
        // image.
        const std::lock_guard lock(queueMutex_);
        image = std::move(queued_);
    }
    if (image) {
        SendFrame(*image);
    }
}

void InputStreamFrameSender::SendFrame(BasicBMP4& image)
{
    const ImageGeometry geometry = *image.GetGeometry();
    if (geometry.IsEmpty()) {
        return;
    }
    MessagePort* port = nullptr;
    {
        const std::lock_guard lock(portMutex_);
        port = port_.get();
    }
    // Stop releases the port only after joining the thread, so it stays valid while the send
    // runs unlocked.
    if (port == nullptr) {
        return;
    }
    const std::uint8_t* pixels = image.ReadLock(geometry);
    if (pixels == nullptr) {
        return;
    }
    std::array<std::uint8_t, kHeaderBytes> header{};
    PutInt32(header.data(), geometry.width);
    PutInt32(header.data() + 4, geometry.height);
    PutInt32(header.data() + 8, geometry.bytesPerPixel);
    // The 12-byte header and the pixels are passed as two parts, which saves joining them in one
    // buffer.
    const bool sent = port->Send(header.data(), static_cast<std::int32_t>(header.size()), pixels,
        static_cast<std::int64_t>(geometry.ByteSize()));
    image.Release(pixels);
    // A success closes a run of failures and reports it in one line instead of one for each frame.
    if (sent) {
        EndFailedSends();
        return;
    }
    // A connection that failed once stays failed: no new one piles up at the receiver, and the
    // frames are dropped until the sender is started again with a new port.
    ++failedSends_;
}

// Called after a successful send and when the worker ends, so a run that never recovers is
// reported too.
void InputStreamFrameSender::EndFailedSends()
{
    if (failedSends_ > 0) {
        PrintFailure("[addon] error SendFrame: " + std::to_string(failedSends_)
            + (failedSends_ == 1 ? " frame" : " frames") + " not sent to input stream "
            + std::to_string(id_));
    }
    failedSends_ = 0;
}

bool InputStreamFrameSender::StartCapture()
{
    StopCapture();
    const std::shared_ptr<wgc::GraphicsCaptureItem> item = mode_.load() == kModeMonitorCapture
        ? wgc::GraphicsCaptureItem::CreateForMonitor(handle_)
        : wgc::GraphicsCaptureItem::CreateForWindow(handle_);
    // Without a capture item no device is made, and both cases end in the failure path below.
    std::shared_ptr<d3d11::Device> device = item ? CreateCaptureDevice() : nullptr;
    if (device) {
        session_ = std::make_unique<CaptureSession>(device, item, *this);
        // The session reports success as 0; any other result discards it again.
        if (session_->Start() == 0) {
            captureDevice_ = std::move(device);
            return true;
        }
    }
    // The stream gets no frames; the sender stays as it is, to be stopped, destroyed or started
    // again.
    StopCapture();
    PrintFailure("[addon] error StartCapture");
    return false;
}

void InputStreamFrameSender::StopCapture()
{
    // The session goes first: its destructor removes the handlers and closes the capture before
    // this reference to the device is dropped.
    session_.reset();
    captureDevice_.reset();
}
