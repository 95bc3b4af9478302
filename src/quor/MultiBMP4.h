#pragma once

#include "quor/BasicBMP4.h"
#include "quor/IImageBuffer.h"
#include "quor/ImageRegion.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Quor {

// An animation: frames of one geometry played at a frame rate from the first read on. Frames
// 0 to loop start - 1 play once, then the frames from the loop start repeat.
class MultiBMP4 final : public IImageBuffer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // No frames, 30 fps, loop start 0. The clock defaults to the steady clock.
    explicit MultiBMP4(Clock clock = {});
    ~MultiBMP4();
    MultiBMP4(const MultiBMP4&) = delete;
    MultiBMP4& operator=(const MultiBMP4&) = delete;

    // Animation frame bytes: int32 width, int32 height, 4 ignored bytes, int32 frame count, then
    // the BGRA frames one after another. Only whole frames are taken. Runs before the image is
    // shared.
    void LoadFrames(double fps, uint64_t loopStart, const uint8_t* bytes, uint64_t size);
    // The frame bytes LoadFrames reads: the 16-byte header (the first frame's width, height and
    // bytes per pixel, the frame count), then every frame's rows. Nothing without frames.
    void SaveFrames(std::vector<uint8_t>& out);
    // Finds the windows: areas that are not opaque in some frame, large and dense enough.
    void BuildMask(std::vector<ImageRegion>& out);
    // The labelling, filtering, masks and centres for a combined mask of the image's size.
    void FindRegions(const uint8_t* mask, std::vector<ImageRegion>& out);

    size_t FrameCount() const;
    double Fps() const;
    uint64_t LoopStart() const;

    // The frame the animation shows now; the clock starts at the first read.
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    // Ends the read of the frame that gave the pixels; -1 for pixels of none of its frames.
    int32_t Release(const uint8_t* pixels) override;
    // The geometry all frames share; empty without frames.
    const ImageGeometry* GetGeometry() override;
    // Only a still image (one frame or none) has a plain alpha mask; see GetAlphaMask.
    bool HasAlphaMask() override;
    // Marks every frame and plays the animation from its start at the next read.
    void MarkAllChanged() override;
    // An animation is never reported changed: it changes with the clock.
    bool IsChanged(const uint8_t* pixels) override;
    // Plays the animation from its start at the next read.
    void ClearChanged(const uint8_t* pixels) override;
    // The frames never change size: always false.
    bool GetPendingGeometry(ImageGeometry& out) override;
    // Mode 4 combines the masks of all frames: 255 opaque and unchanged, 1 always transparent,
    // 0 partly transparent and unchanged, 127 opaque (or without alpha) but changing, 128 for
    // transparency that varies or non-opaque pixels that change.
    void GetAlphaMask(uint8_t* out, uint64_t length, uint8_t mode, bool useAvx2) override;

private:
    std::vector<BasicBMP4> frames_;
    ImageGeometry emptyGeometry_;
    uint64_t loopStart_ = 0;
    std::chrono::steady_clock::time_point clockStart_;
    bool clockStarted_ = false;
    double fps_ = 30.0;
    mutable std::mutex mutex_;
    Clock clock_;
};

}  // namespace Quor
