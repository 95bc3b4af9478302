#pragma once

#include "common/messaging/MessagePort.h"
#include "quor/BufferedFrameSource.h"
#include "service/sources/InputStreamFrameReceiver.h"
#include "service/sources/InputStreamImage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The kinds of input stream; the schema's input-stream type is the kind plus one.
enum InputStreamKind : int32_t {
    kInputStreamWatermark = 0,
    kInputStreamPicture = 1,
    kInputStreamScreenCapture = 2,
    kInputStreamAnimation = 3,
    kInputStreamText = 4,
};

// A frame source whose pictures come from the desktop application: a watermark, a picture, a
// screen or window capture, an animation or a rendered text. It holds its picture and, while
// started, receives further frames on its own streaming channel.
class InputStream final : public BufferedFrameSource {
public:
    // The channel name's part before the decimal id.
    static constexpr char kChannelPrefix[] = "com.norva.vel.OxaWebcamUtility.InputStream.";

    // Without an image (none held) the stream makes the one its kind starts with.
    InputStream(int32_t kind, InputStreamImage image);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // The single-frame flag.
    bool HasAlphaMask() override;
    // Screen captures answer with mode 127 and texts with mode 128, whatever was asked.
    void GetAlphaMask(uint8_t* out, uint64_t length, uint8_t mode, bool useAvx2) override;
    std::string GetId() override;
    // The service's stream frame rate.
    int32_t GetFps() override;
    SourceType GetSourceType() override;

    // The user the stream's channel belongs to: the one that made the stream. A stream loaded
    // from its file has none until its first start.
    void SetOwner(uint32_t user);
    // A start by the user the channel belongs to (the user starting, for a stream that has none
    // yet): listens on the stream's channel anew for processes of that user, dropping whatever
    // sender the channel served, since the start is for a new one. The channel's port was
    // registered when the stream was created; one found taken (another process listens there)
    // is given back and a fresh one taken. False, logged, when the channel cannot listen; it is
    // closed then. A start by another user leaves the channel and its sender as they are: true
    // when the channel is open.
    bool OpenChannel(uint32_t user);
    void CloseChannel();
    bool IsChannelOpen();
    std::string GetChannelName();

    // One frame message from the channel: int32 width, height and bytes per pixel, then the
    // rows. Messages that do not describe a whole BGRA frame are dropped; true when the frame was
    // taken.
    bool OnFrameMessage(const uint8_t* data, int32_t length);
    // The geometry a frame message of `length` bytes holds, from its 12 header bytes; none for a
    // message that is no whole BGRA frame.
    static std::optional<ImageGeometry> FrameGeometry(const uint8_t* head, int32_t length);
    // What follows each frame the image took: the rate log and, for a text, its save.
    void FrameTaken();
    // Counts a frame and logs the rate once a second.
    void LogFps();
    // Asks the event sender to save the stream's file, unless a save is already waiting.
    void QueueSave();
    // The waiting save has begun: a later frame may ask for another.
    void OnSaveStarted() { savePending_.store(false); }

    int32_t GetStreamId() const { return id_.load(); }
    void SetStreamId(int32_t id) { id_.store(id); }
    int32_t GetKind() const { return kind_.load(); }
    void SetKind(int32_t kind) { kind_.store(kind); }
    bool IsSingleFrame() const { return singleFrame_.load(); }
    void SetSingleFrame(bool singleFrame) { singleFrame_.store(singleFrame); }
    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetDescription() const;
    void SetDescription(const std::string& description);
    int32_t GetAnimationStartingFrame() const { return animationStartingFrame_.load(); }
    void SetAnimationStartingFrame(int32_t frame) { animationStartingFrame_.store(frame); }
    double GetAnimationFps() const { return animationFps_.load(); }
    void SetAnimationFps(double fps) { animationFps_.store(fps); }

    // The animation behind the stream, or null when it holds another image.
    Quor::MultiBMP4* GetAnimation() const;
    Quor::IImageBuffer* GetImage() const { return imageBuffer_; }
    // The frame pool behind the stream, or null when it holds a picture or an animation.
    Quor::DynamicImageBuffer* GetFramePool() const;

private:
    // Listens on the channel's registered port for the owner's processes; false when the port
    // cannot be listened on.
    bool ListenOnChannel();
    static void HandleFrameMessage(const uint8_t* data, int32_t length,
        std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void* user);

    std::atomic<int32_t> id_{0};
    mutable std::mutex textMutex_;
    std::string name_;
    std::string description_;
    std::atomic<bool> singleFrame_{false};
    std::atomic<int32_t> kind_;
    std::atomic<int32_t> animationStartingFrame_{0};
    std::atomic<double> animationFps_{30.0};
    std::atomic<bool> savePending_{false};

    int32_t frames_ = 0;
    std::chrono::steady_clock::time_point lastFpsLog_ = std::chrono::steady_clock::now();

    InputStreamImage image_;
    Quor::IImageBuffer* imageBuffer_ = nullptr;

    InputStreamFrameReceiver frameReceiver_{*this};

    // Last: the listener is stopped before anything it writes into goes.
    std::mutex channelMutex_;
    std::optional<uint32_t> owner_;
    std::string channelName_;
    std::unique_ptr<MessagePort, void (*)(MessagePort*)> channel_{nullptr, DeleteMessagePort};
};
