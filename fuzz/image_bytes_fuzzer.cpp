// Image bytes as the user interface and the product folder hand them over: a still image's frame
// bytes, an animation's frame data and JPEG files. An image takes a size only when the bytes hold
// its pixels, and then holds exactly those pixels; an animation saves to bytes that load back as
// the same animation; a JPEG gets a size only when its data can hold one of that size.
#include "base/TurboJpegHandle.h"
#include "platform/TextEncoding.h"
#include "quor/BasicBMP4.h"
#include "quor/ImageLimits.h"
#include "quor/MultiBMP4.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Inputs beyond this only slow the run down; the limits they would test are checked in 64 bits
// from the header alone.
constexpr size_t kMaxInput = 1 << 20;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

int32_t ReadInt32(const uint8_t* bytes)
{
    int32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

const std::string& JpegPath()
{
    static const std::string path = [] {
        const auto folder = std::filesystem::temp_directory_path()
            / ("oxw-fuzz-image-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return (folder / "image.jpg").string();
    }();
    return path;
}

void CheckStill(const uint8_t* data, size_t size)
{
    BasicBMP4 image;
    image.SetFromFrameBuffer(data, size);
    const ImageGeometry geometry = *image.GetGeometry();
    if (geometry.IsEmpty()) {
        Check(image.ReadLock(geometry) == nullptr);
        return;
    }
    Check(size >= 12);
    const int32_t width = ReadInt32(data);
    const int32_t height = ReadInt32(data + 4);
    Check(ImageLimits::IsValidBgraSize(width, height));
    Check(geometry == ImageGeometry::Bgra(uint32_t(width), uint32_t(height)));
    Check(size - 12 >= geometry.ByteSize());
    const uint8_t* pixels = image.ReadLock(geometry);
    Check(pixels != nullptr);
    Check(std::memcmp(pixels, data + 12, geometry.ByteSize()) == 0);
    Check(image.Release(pixels) == 0);
}

void CheckAnimation(const uint8_t* data, size_t size)
{
    // The frame rate and loop start come from the input's tail, the frame data from the rest.
    if (size < 2) {
        return;
    }
    const double fps = data[size - 2] / 4.0;
    const uint64_t loopStart = data[size - 1] % 8;
    size -= 2;
    Quor::MultiBMP4 animation;
    animation.LoadFrames(fps, loopStart, data, size);
    const size_t frames = animation.FrameCount();
    const ImageGeometry geometry = *animation.GetGeometry();
    Check(animation.LoopStart() < std::max<size_t>(frames, 1));
    if (frames == 0) {
        Check(geometry.IsEmpty());
        Check(animation.ReadLock(geometry) == nullptr);
        return;
    }
    const int32_t width = ReadInt32(data);
    const int32_t height = ReadInt32(data + 4);
    const int32_t count = ReadInt32(data + 12);
    Check(ImageLimits::IsValidBgraSize(width, height));
    Check(geometry == ImageGeometry::Bgra(uint32_t(width), uint32_t(height)));
    Check(frames == std::min<uint64_t>(uint64_t(count), (size - 16) / geometry.ByteSize()));

    std::vector<uint8_t> saved;
    animation.SaveFrames(saved);
    Check(saved.size() == 16 + frames * geometry.ByteSize());
    Check(std::memcmp(saved.data() + 16, data + 16, frames * geometry.ByteSize()) == 0);
    Quor::MultiBMP4 again;
    again.LoadFrames(fps, loopStart, saved.data(), saved.size());
    std::vector<uint8_t> resaved;
    again.SaveFrames(resaved);
    Check(resaved == saved);

    const uint8_t* shown = animation.ReadLock(geometry);
    Check(shown != nullptr);
    Check(animation.Release(shown) == 0);
    std::vector<uint8_t> mask(geometry.PixelCount());
    animation.GetAlphaMask(mask.data(), mask.size(), 4, false);
    for (uint8_t code : mask) {
        Check(code == 0 || code == 1 || code == 127 || code == 128 || code == 255);
    }
}

void CheckJpeg(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(JpegPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    BasicBMP4 image(Utf8ToWide(JpegPath()));
    const ImageGeometry geometry = *image.GetGeometry();
    if (geometry.IsEmpty()) {
        return;
    }
    // A size is taken only from a header the decoder reads and the data can hold.
    TurboJpegHandle decompressor(TurboJpegHandle::Kind::Decompress);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    Check(tjDecompressHeader3(decompressor.Get(), data, static_cast<unsigned long>(size), &width,
              &height, &subsampling, &colorspace)
        == 0);
    Check(ImageLimits::IsPlausibleJpegSize(width, height, size));
    Check(geometry == ImageGeometry::Bgra(uint32_t(width), uint32_t(height)));
    const uint8_t* pixels = image.ReadLock(geometry);
    Check(pixels != nullptr);
    Check(image.Release(pixels) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    // The first byte chooses the surface; the rest is its bytes.
    const uint8_t surface = data[0] % 3;
    ++data;
    --size;
    switch (surface) {
    case 0:
        CheckStill(data, size);
        break;
    case 1:
        CheckAnimation(data, size);
        break;
    default:
        CheckJpeg(data, size);
        break;
    }
    return 0;
}
