/*
 * Receives one preview's messages and gives out its newest frame. A camera preview gets pixels in
 * the messages themselves and keeps them in a frame buffer under frameMutex_. The other kinds get
 * activation messages, which open or close a shared-memory reader under readerMutex_, and frames
 * are read from it on demand. The kind and then the id must be set before Start, which listens on
 * the name made from them.
 */
#include "addon/preview/PreviewReceiver.h"

#include "OxwServiceAPI.pb.h"
#include "addon/preview/LogToService.h"
#include "base/FrameLimits.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/LoopbackServer.h"
#include "common/messaging/MessagePort.h"

#include <cstring>

using oxwservice::common::protobuf::APICommand;

namespace {

constexpr char kAppPreviewChannel[] = "com.norva.vel.OxaWebcamUtility.AppPreview";
constexpr char kScenePreviewChannel[] = "com.norva.vel.OxaWebcamUtility.ScenePreview";
constexpr char kCameraPreviewChannel[] = "com.norva.vel.OxaWebcamUtility.CameraPreview";
// Width is at byte 0, height at byte 4 and the pixels start at byte 12; bytes 8 to 11 are not read
// here.
constexpr uint64_t kCameraHeaderSize = 12;
constexpr int32_t kLastSceneId = 99;
// Write locks of a new frame size that the buffer refuses before it takes the size.
constexpr int32_t kFrameSizeDebounce = 5;

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // The bytes 80 07 00 00 give 0x780, or 1920. Widening each byte before its shift keeps the
    // arithmetic unsigned.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16
        | uint32_t{bytes[3]} << 24;
}

}  // namespace

// The default sink captures this object and sends through logPort_, so it works only while the
// object lives; a sink passed in takes its place.
PreviewReceiver::PreviewReceiver(oxa::SharedMemChannel::LogSink log)
    : logPort_(new MessagePort(), DeleteMessagePort)
    , log_(log ? std::move(log) : oxa::SharedMemChannel::LogSink([this](const std::string& text) {
        LogToService(*logPort_, text);
    }))
    , port_(nullptr, DeleteMessagePort)
    , frameBuffer_(kFrameSizeDebounce)
{
    logPort_->SetTargetName(kCommandChannel);
}

PreviewReceiver::~PreviewReceiver()
{
    Stop();
}

void PreviewReceiver::SetId(const std::string& id)
{
    id_ = id;
    // The prefix is chosen now, so a kind set afterwards would not change the name. For an app
    // preview, id "4312" gives a name ending in ".AppPreview.4312".
    const char* prefix = kind_ == kAppPreview ? kAppPreviewChannel
        : kind_ == kScenePreview              ? kScenePreviewChannel
                                              : kCameraPreviewChannel;
    channelName_ = std::string(prefix) + "." + id;
}

bool PreviewReceiver::Start()
{
    if (running_) {
        return true;
    }
    port_.reset(new MessagePort());
    port_->SetListenName(channelName_);
    // The port hands this pointer back to HandleMessage with each message, so the receiver must
    // stay in place and outlive the port.
    if (!port_->Listen(kStreamingMode, this, HandleMessage)) {
        port_.reset();
        return false;
    }
    running_ = true;
    return true;
}

void PreviewReceiver::Stop()
{
    // The exchange lets only one caller tear down, so a second Stop, or the destructor's after an
    // explicit one, does nothing.
    if (!running_.exchange(false)) {
        return;
    }
    // The listener may be waiting for the service's answer to a log line, which would hold up
    // the join below until the reply time-out.
    logPort_->Interrupt();
    // Call Stop without holding frameMutex_ or readerMutex_: the listener being joined may need
    // either to finish its message.
    port_.reset();
}

void PreviewReceiver::HandleMessage(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void* user)
{
    static_cast<PreviewReceiver*>(user)->OnMessage(data, length);
}

void PreviewReceiver::OnMessage(const uint8_t* data, int32_t length)
{
    if (data == nullptr || length <= 0) {
        return;
    }
    if (kind_ == kCameraPreview) {
        OnCameraFrame(data, length);
    } else {
        OnActivation(data, length);
    }
}

void PreviewReceiver::OnCameraFrame(const uint8_t* data, int32_t length)
{
    if (static_cast<uint64_t>(length) <= kCameraHeaderSize) {
        return;
    }
    const uint32_t width = LittleEndian32(data);
    const uint32_t height = LittleEndian32(data + 4);
    // Bounded dimensions keep width x 4 x height far inside 64 bits and the buffer's limits.
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxFrameDimension)
        || height > static_cast<uint32_t>(kMaxFrameDimension)) {
        return;
    }
    const ImageGeometry geometry = ImageGeometry::Bgra(width, height);
    const uint64_t size = geometry.ByteSize();
    // A 640 x 360 frame needs 921600 bytes after the header, so 921612 in all; a shorter message
    // is dropped and surplus bytes are ignored. The earlier length check keeps the subtraction
    // from wrapping.
    if (static_cast<uint64_t>(length) - kCameraHeaderSize < size) {
        return;
    }
    const std::lock_guard lock(frameMutex_);
    uint8_t* pixels = frameBuffer_.WriteLock(geometry);
    // The buffer refuses a new size at first, and those frames are dropped.
    if (pixels == nullptr) {
        return;
    }
    std::memcpy(pixels, data + kCameraHeaderSize, size);
    frameBuffer_.Release(pixels);
}

void PreviewReceiver::OnActivation(const uint8_t* data, int32_t length)
{
    APICommand command;
    if (!command.ParseFromArray(data, length)) {
        return;
    }
    if (command.command_type() == APICommand::STREAM_REQUEST_ACTIVATED) {
        if (command.scenes_size() < 1 || command.scenes(0).id() < 0
            || command.scenes(0).id() > kLastSceneId) {
            return;
        }
        {
            const std::lock_guard lock(readerMutex_);
            // The old reader goes before the new one opens, so a failed open leaves no reader
            // instead of one on the former scene.
            reader_.reset();
            // The reader is used with readerMutex_ held, so its log texts are only collected here;
            // sending them at once would hold the lock through an exchange with the service.
            auto reader = std::make_unique<oxa::SharedMemChannel>(
                [this](const std::string& text) { pendingLog_.push_back(text); });
            if (reader->OpenForRead(command.scenes(0).id())) {
                reader_ = std::move(reader);
            }
        }
        // Outside the block above, because ForwardLog takes readerMutex_ itself.
        ForwardLog();
    } else if (command.command_type() == APICommand::STREAM_REQUEST_DEACTIVATING) {
        const std::lock_guard lock(readerMutex_);
        // Without a reader the geometry is empty, so TakeNewestFrame gives no frame until the next
        // activation.
        reader_.reset();
    }
}

ImageGeometry PreviewReceiver::ReaderGeometryLocked() const
{
    // The caller must hold readerMutex_, or the listener could replace the reader between these
    // calls.
    if (!reader_) {
        return {};
    }
    const auto width = static_cast<uint32_t>(reader_->Width());
    const auto bytesPerPixel = static_cast<uint32_t>(reader_->BytesPerPixel());
    // The first field is the row size: 1280 pixels of 4 bytes make 5120, with no padding.
    return ImageGeometry{
        width * bytesPerPixel, bytesPerPixel, width, static_cast<uint32_t>(reader_->Height())};
}

bool PreviewReceiver::CopyNewestFrame(uint8_t* destination, const ImageGeometry& geometry)
{
    if (destination == nullptr) {
        return false;
    }
    if (kind_ == kCameraPreview) {
        // The buffer hands a one-row frame out for any geometry; only the current one is asked.
        const std::lock_guard frameLock(frameMutex_);
        const ImageGeometry* current = frameBuffer_.GetGeometry();
        const uint8_t* pixels = current != nullptr && *current == geometry
            ? frameBuffer_.ReadLock(geometry)
            : nullptr;
        if (pixels == nullptr) {
            return false;
        }
        std::memcpy(destination, pixels, geometry.ByteSize());
        frameBuffer_.Release(pixels);
        return true;
    }
    bool copied = false;
    {
        const std::lock_guard lock(readerMutex_);
        // The geometry is compared again because the reader may have changed since the caller
        // sized its memory; a mismatch gives no frame rather than a copy of the wrong size.
        copied = reader_ && geometry == ReaderGeometryLocked()
            && reader_->ReadLatestFrame(lastFrameNumber_, destination, geometry.ByteSize());
    }
    ForwardLog();
    return copied;
}

void PreviewReceiver::ForwardLog()
{
    std::vector<std::string> texts;
    {
        const std::lock_guard lock(readerMutex_);
        // Swapping empties the shared list in one step, so each text is sent once, and the slow
        // sending happens with the lock free.
        texts.swap(pendingLog_);
    }
    for (const std::string& text : texts) {
        log_(text);
    }
}

ImageGeometry PreviewReceiver::GetFrameInfo()
{
    if (kind_ == kCameraPreview) {
        // The buffer's shown geometry is rewritten after enough size changes; none happens while
        // the listener waits for this lock.
        const std::lock_guard frameLock(frameMutex_);
        const ImageGeometry* geometry = frameBuffer_.GetGeometry();
        return geometry != nullptr ? *geometry : ImageGeometry{};
    }
    const std::lock_guard lock(readerMutex_);
    return ReaderGeometryLocked();
}

bool PreviewReceiver::TakeNewestFrame(std::vector<uint8_t>& frame, ImageGeometry& geometry)
{
    // The size and the pixels are fetched under separate locks. If the size changes in between,
    // the copy is refused and the next call starts again with the new one.
    geometry = GetFrameInfo();
    if (geometry.ByteSize() == 0 || geometry.bytesPerPixel != 4) {
        return false;
    }
    frame.resize(geometry.ByteSize());
    return CopyNewestFrame(frame.data(), geometry);
}
