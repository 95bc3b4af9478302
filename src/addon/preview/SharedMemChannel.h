#pragma once

#include "platform/FileMapping.h"

#include <cstdint>
#include <functional>
#include <string>

namespace oxa {

// The addon's reader of one scene's shared-memory frame ring, for the scene and stream-request
// previews. Not locked: its owner serialises opening, reading and closing. Failures go to the
// log sink, the service's log unless a test gives another.
class SharedMemChannel {
public:
    using LogSink = std::function<void(const std::string&)>;

    explicit SharedMemChannel(LogSink log = {});
    ~SharedMemChannel();
    SharedMemChannel(const SharedMemChannel&) = delete;
    SharedMemChannel& operator=(const SharedMemChannel&) = delete;

    // Maps the scene's channel, takes the geometry from its header and maps the ten slots. A
    // header whose frame size is not width x height x 4 for a positive width and height is
    // refused: every later copy is sized by it.
    bool OpenForRead(int32_t sceneId);
    // Copies the newest frame into the destination when its number differs from `last`, which
    // then receives it. False when nothing was copied: nothing new, nothing written yet, a
    // negative `last`, a destination smaller than a frame, or a slot outside the view.
    bool ReadLatestFrame(int32_t& last, uint8_t* destination, uint64_t destinationSize);
    // Opens the named section read-only and maps it when it holds at least size bytes.
    bool MapReadOnly(const std::string& name, uint64_t size);
    void Close();

    bool IsOpen() const { return mapping_.IsOpen(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BytesPerPixel() const { return bytesPerPixel_; }
    int32_t FrameSize() const { return frameSize_; }
    uint64_t MappedSize() const { return mappedSize_; }

private:
    // The int32 at offset when the mapped part covers it; false (and the field kept) otherwise.
    bool ReadField(uint64_t offset, int32_t& value) const;
    bool Covers(uint64_t offset, uint64_t length) const;
    void Report(const std::string& text) const;

    LogSink log_;
    FileMapping mapping_;
    uint64_t mappedSize_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 0;
    int32_t frameSize_ = 0;
};

}  // namespace oxa
