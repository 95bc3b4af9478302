/*
 * Packs images into the byte layouts of the create command: a small header of little-endian
 * integers, then the pixels. Both builders check the geometry first, fill a local string and move
 * it to the caller's buffer at the very end, so a failure halfway leaves that buffer as it was.
 */
#include "addon/inputstream/InputStreamFrameBuffer.h"

#include "quor/BasicBMP4.h"

#include <cstring>

namespace InputStreamFrameBuffer {

namespace {

// Lowest byte first: 640, or 0x280, is written as 80 02 00 00.
void PutInt32(std::string& buffer, std::size_t at, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index) {
        buffer[at + std::size_t(index)] = static_cast<char>(value >> (8 * index) & 0xff);
    }
}

// Copies the image's pixels to `at`; false when its read lock gives none.
bool CopyPixels(
    BasicBMP4& image, const ImageGeometry& geometry, std::string& buffer, std::size_t at)
{
    const std::uint8_t* pixels = image.ReadLock(geometry);
    if (pixels == nullptr) {
        return false;
    }
    // Callers size the buffer for the header and all pixels beforehand; nothing is checked here.
    std::memcpy(buffer.data() + at, pixels, geometry.ByteSize());
    image.Release(pixels);
    return true;
}

}  // namespace

bool FrameStackFits(std::uint64_t frameBytes, std::uint64_t count)
{
    constexpr std::uint64_t room = kMaxFrameStackBytes - kFrameStackHeaderBytes;
    // Dividing avoids a product that could wrap, and the test for 0 avoids dividing by zero. With
    // frames of 8294400 bytes, 129 fit and 130 do not.
    return count == 0 || frameBytes <= room / count;
}

bool SingleImage(BasicBMP4& image, std::string& buffer)
{
    const ImageGeometry geometry = *image.GetGeometry();
    if (geometry.IsEmpty()) {
        return false;
    }
    std::string bytes(kSingleImageHeaderBytes + geometry.ByteSize(), '\0');
    PutInt32(bytes, 0, geometry.width);
    PutInt32(bytes, 4, geometry.height);
    PutInt32(bytes, 8, geometry.bytesPerPixel);
    if (!CopyPixels(image, geometry, bytes, kSingleImageHeaderBytes)) {
        return false;
    }
    buffer = std::move(bytes);
    return true;
}

bool FrameStack(std::vector<BasicBMP4>& frames, std::string& buffer)
{
    if (frames.empty()) {
        return false;
    }
    const ImageGeometry first = *frames.front().GetGeometry();
    const std::uint64_t frameBytes = first.ByteSize();
    if (frameBytes == 0 || first.bytesPerPixel != 4 || !FrameStackFits(frameBytes, frames.size())) {
        return false;
    }
    // Equal geometry is what lets the loop below copy the first frame's byte count from each
    // image.
    for (BasicBMP4& frame : frames) {
        if (*frame.GetGeometry() != first) {
            return false;
        }
    }
    std::string bytes(kFrameStackHeaderBytes + frameBytes * frames.size(), '\0');
    PutInt32(bytes, 0, first.width);
    PutInt32(bytes, 4, first.height);
    PutInt32(bytes, 8, first.bytesPerPixel);
    PutInt32(bytes, 12, static_cast<std::uint32_t>(frames.size()));
    for (std::size_t index = 0; index < frames.size(); ++index) {
        // Frames lie back to back: with 100-byte frames, index 2 starts at 16 + 200 = 216.
        if (!CopyPixels(frames[index], first, bytes, kFrameStackHeaderBytes + index * frameBytes)) {
            return false;
        }
    }
    buffer = std::move(bytes);
    return true;
}

}  // namespace InputStreamFrameBuffer
