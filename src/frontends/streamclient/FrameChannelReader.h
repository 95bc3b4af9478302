#pragma once

#include "platform/FileMapping.h"

#include <cstdint>
#include <functional>
#include <string>

// A front end's read-only view of one scene's shared-memory frame channel, polled for the newest
// frame. The header's geometry is taken once when the channel is opened and must describe the
// section: its frame size equal to width x height x 4 and all ten slots inside the mapping.
// Copies out of the section are read through its descriptor, so they fail, rather than fault,
// when the writer shrinks it underneath.
class FrameChannelReader {
public:
    using ErrorSink = std::function<void(const std::string&)>;

    // Error texts go to the sink; without one they go to the service's log.
    explicit FrameChannelReader(ErrorSink errorSink = {});

    // Maps the scene's channel; false when it does not exist or its header does not fit it.
    bool OpenRead(int32_t sceneId);
    // Maps the named section read-only; false, and one error line, when that fails.
    bool OpenMapping(const std::string& name, uint64_t minimumSize);
    // Copies length bytes at offset when they lie inside the view.
    bool ReadBytes(void* destination, uint64_t length, uint64_t offset);
    // Copies the newest frame into a destination of capacity bytes and sets last to its number.
    // False when last is negative, no frame was written yet, only-new is set and the newest frame
    // is last, or the destination cannot hold a frame.
    bool ReadFrame(int32_t& last, uint8_t* destination, uint64_t capacity, bool onlyNew);
    // The number of the newest frame written, from the header alone; -1 before the first or when
    // the header cannot be read.
    int32_t NewestFrameNumber();
    void Close();

    bool IsOpen() const { return mapping_.IsOpen(); }
    // Whether the last read failed although the channel is open: the section no longer holds
    // what its header announced. Cleared by the next read that succeeds.
    bool IsBroken() const { return failedReads_ != 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BytesPerPixel() const { return bytesPerPixel_; }
    int32_t FrameSize() const { return frameSize_; }

    void LogError(const std::string& text);

private:
    bool FailRead();
    // Logs how many reads a run of failures lost, once the run is over.
    void EndFailureRun();

    ErrorSink errorSink_;
    FileMapping mapping_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 0;
    int32_t frameSize_ = 0;
    uint64_t failedReads_ = 0;
};
