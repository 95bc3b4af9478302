#include "camvex-sim/LiveViewEncoder.h"

#include "base/TurboJpegHandle.h"
#include "camvex-sim/TestCard.h"

#include <array>

namespace camvexsim {
namespace {

constexpr int kQuality = 85;

constexpr std::array<std::array<uint8_t, 3>, 8> kCameraColours{{
    {0x3C, 0x78, 0xB4},
    {0xB4, 0x5A, 0x3C},
    {0x46, 0x96, 0x5A},
    {0x8C, 0x5A, 0xA0},
    {0xC8, 0xA0, 0x32},
    {0x32, 0xA0, 0xA0},
    {0xA0, 0x3C, 0x6E},
    {0x78, 0x78, 0x78},
}};

// What a fetching thread keeps from frame to frame: its compressor, its test card (which keeps
// the parts that stay from frame to frame), the image and room for the largest JPEG of its size.
struct Scratch {
    TurboJpegHandle compressor{TurboJpegHandle::Kind::Compress};
    TestCard card;
    FrameSize size;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> cmyk;
    std::vector<uint8_t> jpeg;
};

// The card's pixels as CMYK, four bytes each, for a camera that sends another colour space.
void ToCmyk(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& cmyk)
{
    cmyk.resize(rgb.size() / 3 * 4);
    for (size_t from = 0, to = 0; from + 2 < rgb.size(); from += 3, to += 4) {
        cmyk[to] = static_cast<uint8_t>(255 - rgb[from]);
        cmyk[to + 1] = static_cast<uint8_t>(255 - rgb[from + 1]);
        cmyk[to + 2] = static_cast<uint8_t>(255 - rgb[from + 2]);
        cmyk[to + 3] = 0;
    }
}

}  // namespace

bool LiveViewEncoder::Encode(const LiveViewFrame& frame, std::vector<uint8_t>& jpeg, JpegForm form)
{
    jpeg.clear();
    const int width = frame.size.width;
    const int height = frame.size.height;
    if (width <= 0 || height <= 0)
        return false;
    thread_local Scratch scratch;
    if (!scratch.compressor)
        return false;
    const size_t stride = static_cast<size_t>(width) * 3;
    if (scratch.size != frame.size) {
        // Room for the largest form: colour without subsampling.
        scratch.jpeg.resize(tjBufSize(width, height, TJSAMP_444));
        scratch.size = frame.size;
    }
    scratch.card.Paint(scratch.rgb, frame.size,
        kCameraColours[frame.code.cameraIndex % kCameraColours.size()], frame.code.frameNumber);
    PaintFrameCode(scratch.rgb.data(), width, height, stride, 3, frame.code);

    const uint8_t* pixels = scratch.rgb.data();
    int pitch = static_cast<int>(stride);
    int format = TJPF_RGB;
    if (form.cmyk) {
        ToCmyk(scratch.rgb, scratch.cmyk);
        pixels = scratch.cmyk.data();
        pitch = width * 4;
        format = TJPF_CMYK;
    }
    unsigned char* out = scratch.jpeg.data();
    unsigned long size = scratch.jpeg.size();
    if (tjCompress2(scratch.compressor.Get(), pixels, width, pitch, height, format, &out, &size,
            form.subsampling, kQuality, TJFLAG_NOREALLOC)
        != 0) {
        return false;
    }
    jpeg.assign(out, out + size);
    return true;
}

}  // namespace camvexsim
