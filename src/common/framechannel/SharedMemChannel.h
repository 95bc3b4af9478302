#pragma once

#include "common/framechannel/FrameChannelLayout.h"
#include "platform/FileMapping.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The writer of one scene's shared-memory frame ring. The scene's render thread is its only
// user; readers in other processes poll the header without any lock or event between them.
class SharedMemChannel {
public:
    using Clock = std::chrono::steady_clock;
    // How often a section that Open could not make is tried again.
    static constexpr std::chrono::seconds kRetryPeriod{1};

    SharedMemChannel() = default;
    ~SharedMemChannel();
    SharedMemChannel(const SharedMemChannel&) = delete;
    SharedMemChannel& operator=(const SharedMemChannel&) = delete;

    // Creates the scene's section and writes its header. The header always says 4 bytes per
    // pixel; frameSize must be width x height x 4. A section that cannot be made (no room in
    // /dev/shm) is left for RetryOpen, until the next Open or Close.
    bool Open(
        int32_t sceneId, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t frameSize);
    // Makes the section the last Open could not make, when kRetryPeriod has passed since the last
    // try, and writes its header as Open does. The failure was logged when Open met it: a try
    // that fails again logs nothing. True when this call made the section.
    bool RetryOpen(Clock::time_point now);
    // Unmaps what the object held, then creates (or opens) the section and maps all of it. A
    // section of another name is closed as by Close first.
    bool CreateMapping(const std::string& name, uint64_t size);
    // Publishes one frame of frame-size bytes: the pixels go to their slot first, then the
    // frame number to the header.
    void WriteFrame(const uint8_t* pixels);
    // The slot of the next frame, for a writer that fills it in place: frame-size bytes, or null
    // when it does not lie in the mapping. Readers may still be copying the frame it held ten
    // frames ago, as they may be during WriteFrame's copy.
    uint8_t* NextSlot();
    // Publishes the next frame after its pixels were written into NextSlot(), as WriteFrame does
    // after its copy. False, with nothing published, when there is no such slot.
    bool PublishNextSlot();
    // Publishes the frame last written once more, under the next number, so that readers see
    // the ring move on as after WriteFrame. Its pixels are copied only into a slot that does not
    // hold them yet: a picture that stays the same costs nothing once every slot holds it. False,
    // and nothing published, when no frame was written since the channel was opened or reset.
    bool RepeatFrame();
    // No frame in the header, the next frame written is 0.
    void Reset();
    // Unmaps the section and removes its name: readers keep what they mapped, and the scene can
    // no longer be opened until it is written again.
    void Close();
    void LogError(const std::string& text);

    // The render thread locks its frames with the geometry these describe.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BytesPerPixel() const { return bytesPerPixel_; }
    int32_t FrameSize() const { return frameSize_; }
    int32_t NextFrameNumber() const { return nextFrameNumber_; }
    uint64_t MappedSize() const { return mapping_.Size(); }

private:
    // Starts the counter near its largest number, for the tests of its wrap.
    friend struct SharedMemChannelCounter;

    // An Open whose section could not be made.
    struct PendingOpen {
        int32_t sceneId = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t frameSize = 0;
        Clock::time_point lastTry;
    };

    bool MakeMapping(const std::string& name, uint64_t size, bool logFailure);
    // Open's header and fields, once the section is mapped.
    void WriteHeader(int32_t width, int32_t height, int32_t frameSize);
    // Stores one header field when it lies wholly inside the mapping, else logs.
    void WriteHeaderField(uint64_t offset, int32_t value);
    // The header's frame number, stored with release order after whatever was written before.
    void StoreFrameNumber(int32_t frameNumber);
    bool Fits(uint64_t offset, uint64_t length) const;
    // Announces the frame whose pixels are complete in its slot and moves on to the next number.
    void Announce(int32_t frameNumber);
    // Logs how many frames a run of failed writes lost, once the run is over.
    void EndFailureRun();
    void ForgetLastFrame();

    FileMapping mapping_;
    std::string name_;
    int32_t nextFrameNumber_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 0;
    int32_t frameSize_ = 0;
    uint64_t failedWrites_ = 0;
    // The slot of the frame last written (-1 for none) and the slots that hold the same pixels.
    int32_t lastSlot_ = -1;
    std::bitset<FrameChannelLayout::kSlotCount> holdsLastFrame_;
    std::optional<PendingOpen> pendingOpen_;
};
