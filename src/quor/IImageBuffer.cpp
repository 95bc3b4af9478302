#include "quor/IImageBuffer.h"

#include "quor/AlphaMaskRow.h"

#include <cstring>

namespace Quor {

uint64_t IImageBuffer::FrameVersion(const uint8_t*)
{
    return 0;
}

const uint8_t* IImageBuffer::Lock(const ImageGeometry& geometry, int32_t)
{
    return ReadLock(geometry);
}

int32_t IImageBuffer::Unlock(const uint8_t* pixels, int32_t)
{
    return Release(pixels);
}

void IImageBuffer::GetAlphaMask(uint8_t* out, uint64_t length, uint8_t mode, bool useAvx2)
{
    const ImageGeometry geometry = *GetGeometry();
    if (out == nullptr || length < geometry.PixelCount()) {
        return;
    }
    if (mode != 4) {
        std::memset(out, mode, length);
        return;
    }
    if (!HasAlphaMask() || geometry.bytesPerPixel != 4
        || uint64_t{geometry.bytesPerRow} < uint64_t{geometry.width} * 4) {
        std::memset(out, 127, length);
        return;
    }
    const uint8_t* pixels = ReadLock(geometry);
    if (pixels == nullptr) {
        // No frame to derive it from: nothing is known about its alpha.
        std::memset(out, 127, length);
        return;
    }
    // The flag is the caller's choice; a CPU without AVX2 still gets the same bytes.
    const bool vector = useAvx2 && __builtin_cpu_supports("avx2");
    for (uint32_t y = 0; y < geometry.height; ++y) {
        const uint8_t* row = pixels + uint64_t{y} * geometry.bytesPerRow;
        uint8_t* outRow = out + uint64_t{y} * geometry.width;
        if (vector) {
            AlphaMaskRowAvx2(row, outRow, geometry.width);
        } else {
            AlphaMaskRowScalar(row, outRow, geometry.width);
        }
    }
    Release(pixels);
}

bool IImageBuffer::CopyFrom(IImageBuffer& source)
{
    const ImageGeometry geometry = *GetGeometry();
    // A raw block does not carry the length of its data; copying a frame's worth from it, or
    // into it, could run past its end. A raw source hands out its block for any geometry asked.
    if (geometry.IsRawBlock() || source.GetGeometry()->IsRawBlock()) {
        return false;
    }
    const uint8_t* from = source.ReadLock(geometry);
    if (from == nullptr) {
        return false;
    }
    bool copied = false;
    if (uint8_t* to = WriteLock(geometry)) {
        std::memcpy(to, from, geometry.ByteSize());
        Release(to);
        copied = true;
    }
    source.Release(from);
    return copied;
}

}  // namespace Quor
