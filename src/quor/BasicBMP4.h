#pragma once

#include "quor/SingleFrameBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A still BGRA image: a JPEG file decoded once, or raw frame bytes from the user interface.
// Once loaded it is only read, except that a scene replaces its background image by copying:
// pixels handed out by a lock stay allocated until their release, whatever replaces them
// meanwhile. Release always succeeds.
class BasicBMP4 : public Quor::SingleFrameBuffer {
public:
    // An empty image (null pixels, empty geometry).
    BasicBMP4();
    // Loads a JPEG file; a missing or unreadable file gives an empty image.
    explicit BasicBMP4(const std::wstring& path);
    // An image of that BGRA geometry holding a copy of `bytes` (ByteSize() of them).
    BasicBMP4(const ImageGeometry& geometry, const uint8_t* bytes);
    // Its own copy of the other image's pixels, with the changed flag on.
    BasicBMP4(const BasicBMP4& other);
    BasicBMP4& operator=(const BasicBMP4&) = delete;
    // Deleting destructor after the twelve operations.
    virtual ~BasicBMP4();

    // Replaces the pixels by a copy of the other image's; changed flag off.
    void Assign(const BasicBMP4& image);
    void LoadFile(const std::wstring& path);
    // Decoders of LoadFile(path, decoder); any other number decodes nothing.
    static constexpr int32_t kDecoderTurboJpeg = 0;
    static constexpr int32_t kDecoderGdiPlus = 2;
    // Replaces the pixels by the file's, decoded by TurboJPEG (JPEG only) or by GDI+ (which
    // must be started; PNG transparency kept). A missing, unreadable, oversized or damaged file
    // gives an empty image; the caller tests the geometry.
    void LoadFile(const std::wstring& path, int32_t decoder);
    // BGRA becomes RGBA, every pixel opaque.
    void SwapRedBlue();
    // Still-image frame bytes: int32 width, int32 height, 4 ignored bytes, then width x 4 x
    // height bytes of BGRA. Data shorter than its header announces gives an empty image, so a
    // header alone never allocates a frame. Runs before the image is shared.
    void SetFromFrameBuffer(const uint8_t* bytes, uint64_t size);

    // The image in its own geometry; nothing else. Each lock lasts until its Release.
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    int32_t Release(const uint8_t* pixels) override;
    // Ends one lock of the pixels; false when they are not locked pixels of this image.
    bool EndLock(const uint8_t* pixels);

private:
    // Pixels replaced while locked, kept until their last lock ends.
    struct HeldPixels {
        std::unique_ptr<uint8_t[]> pixels;
        int64_t locks = 0;
    };

    // Replaces the pixels by zeroed ones for the geometry (none when it is empty); the old ones
    // are freed, or kept while locks of them remain.
    void AllocateLocked(const ImageGeometry& geometry);
    // Decodes a JPEG into new pixels of its size; false when the header cannot be read or the
    // decompression failed outright (the pixels then hold whatever it wrote).
    bool DecodeJpegLocked(const std::string& file);
    // Copies the pixels of an image file that GDI+ decodes; empty when it cannot.
    void DecodeGdiPlusLocked(const std::wstring& path);

    // Locks of the current pixels not yet released.
    int64_t locks_ = 0;
    std::vector<HeldPixels> replaced_;
};
