#pragma once

#include "quor/SingleFrameBuffer.h"

#include <cstdint>

namespace Quor {

// One frame that the object owns: the compositor's work frame.
class SimpleImageBuffer final : public SingleFrameBuffer {
public:
    // Allocates the frame filled with opaque white (none when it has no pixels).
    SimpleImageBuffer(const ImageGeometry& geometry, bool hasAlpha);
    ~SimpleImageBuffer();
    SimpleImageBuffer(const SimpleImageBuffer&) = delete;
    SimpleImageBuffer& operator=(const SimpleImageBuffer&) = delete;

    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    // Any requested geometry: the frame is written in its own.
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    // -2 for null; ends the write, else one read; -1 when nothing was locked.
    int32_t Release(const uint8_t* pixels) override;

    // Sets the writer flag without waiting for readers and gives the pixels: the compositor's
    // jobs fill the frame while readers of the previous render may still look at it. Ended by
    // Release.
    uint8_t* SetWriter();

    // Counts the writes begun: every write lock may change the frame.
    uint64_t FrameVersion(const uint8_t* pixels) override;

private:
    bool writer_ = false;
    uint64_t writes_ = 0;
    int32_t readers_ = 0;
};

}  // namespace Quor
