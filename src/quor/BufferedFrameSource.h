#pragma once

#include "quor/IFrameSource.h"

// A frame source whose frames live in one image buffer: every image-buffer operation goes to
// that buffer, Lock and Unlock as ReadLock and Release whatever the layer. Sources override what
// is their own (layers, the alpha mask).
class BufferedFrameSource : public IFrameSource {
public:
    const uint8_t* Lock(const ImageGeometry& geometry, int32_t layer) override;
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    int32_t Unlock(const uint8_t* pixels, int32_t layer) override;
    int32_t Release(const uint8_t* pixels) override;
    const ImageGeometry* GetGeometry() override;
    bool HasAlphaMask() override;
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    bool GetPendingGeometry(ImageGeometry& out) override;
    uint64_t FrameVersion(const uint8_t* pixels) override;

protected:
    // The buffer is the subclass's and may be constructed after this part; it is not used before
    // the subclass is.
    explicit BufferedFrameSource(Quor::IImageBuffer& frames)
        : frames_(frames)
    { }
    ~BufferedFrameSource() = default;

private:
    Quor::IImageBuffer& frames_;
};
