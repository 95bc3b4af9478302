// Live-view data as a camera delivers it, through the camera's compressed-frame ring and its
// decoder: every stored entry reads back whole as the newest, and a frame is published only from
// a JPEG whose header the data can hold, at its size and with TurboJPEG's own pixels.
#include "base/TurboJpegHandle.h"
#include "camera/Camera.h"
#include "quor/ImageLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxDownloads = 5;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// One proxy camera for the whole run, as the proxy keeps its cameras; it never streams, so only
// this program decodes its compressed frames.
Camera* camera = nullptr;
int32_t decoded = -1;

// Stores the bytes as the ring's newest entry; false when the ring has no block for them.
bool Store(BufferRing& ring, const uint8_t* bytes, size_t size)
{
    const Quor::DynamicImageBuffer::RawBlock block = ring.AcquireRaw(static_cast<uint32_t>(size));
    if (block.pixels == nullptr) {
        return false;
    }
    std::memcpy(block.pixels, bytes, size);
    Check(ring.Release(block.pixels) == 0);
    return true;
}

// The newest entry, read back: at least as long as what was stored and starting with it. Its
// whole block is what the decoder is given.
std::vector<uint8_t> Newest(BufferRing& ring, const uint8_t* bytes, size_t size)
{
    int32_t sequence = -1;
    const Quor::DynamicImageBuffer::ReadBlock block = ring.ReadLockNewest(sequence);
    Check(block.pixels != nullptr);
    Check(block.size >= size);
    Check(std::memcmp(block.pixels, bytes, size) == 0);
    std::vector<uint8_t> entry(block.pixels, block.pixels + block.size);
    Check(ring.Release(block.pixels) == 0);
    return entry;
}

void CheckPublished(const std::vector<uint8_t>& entry)
{
    TurboJpegHandle decompressor(TurboJpegHandle::Kind::Decompress);
    const auto length = static_cast<unsigned long>(entry.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    Check(tjDecompressHeader3(
              decompressor.Get(), entry.data(), length, &width, &height, &subsampling, &colorspace)
        == 0);
    Check(ImageLimits::IsPlausibleJpegSize(width, height, entry.size()));
    const ImageGeometry geometry = ImageGeometry::Bgra(uint32_t(width), uint32_t(height));
    Check(*camera->GetGeometry() == geometry);
    std::vector<uint8_t> expected(geometry.ByteSize());
    Check(tjDecompress2(decompressor.Get(), entry.data(), length, expected.data(), width,
              int(geometry.bytesPerRow), height, TJPF_BGRA, 0)
        == 0);
    Quor::DynamicImageBuffer& output = camera->GetOutputBuffer();
    int32_t sequence = -1;
    const Quor::DynamicImageBuffer::ReadBlock frame = output.ReadLockNewest(sequence);
    Check(frame.pixels != nullptr && frame.size == geometry.ByteSize());
    Check(std::memcmp(frame.pixels, expected.data(), expected.size()) == 0);
    Check(output.Release(frame.pixels) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root = std::filesystem::temp_directory_path()
        / ("oxw-fuzz-live-view-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    setenv("OXW_ROOT", root.c_str(), 1);
    camera = new Camera(CameraRole::Proxy);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    BufferRing& ring = *camera->GetCompressedFrames();
    // Each JPEG up to its end-of-image marker is one download, up to four of them; what follows
    // the last marker is one more. Downloads of several sizes so pass through the ring's slots.
    std::vector<uint8_t> entry;
    size_t start = 0;
    for (int downloads = 0; start < size && downloads < kMaxDownloads; ++downloads) {
        size_t end = start;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xD9)) {
            ++end;
        }
        end = downloads + 1 == kMaxDownloads ? size : std::min(end + 2, size);
        if (!Store(ring, data + start, end - start)) {
            return 0;
        }
        entry = Newest(ring, data + start, end - start);
        start = end;
    }
    if (camera->DecompressFrame(decoded) == 0) {
        CheckPublished(entry);
    }
    return 0;
}
