#pragma once

#include "quor/IImageBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Quor {

// One frame that the object owns: the compositor's work frame.
class SimpleImageBuffer final : public IImageBuffer {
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
    const ImageGeometry* GetGeometry() override;
    bool HasAlphaMask() override;
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    bool GetPendingGeometry(ImageGeometry& out) override;

    // Sets the writer flag without waiting for readers and gives the pixels: the compositor's
    // jobs fill the frame while readers of the previous render may still look at it. Ended by
    // Release.
    uint8_t* SetWriter();

private:
    std::unique_ptr<uint8_t[]> pixels_;
    ImageGeometry geometry_;
    std::mutex mutex_;
    bool writer_ = false;
    int32_t readers_ = 0;
    bool hasAlpha_;
    bool changed_ = true;
};

}  // namespace Quor
