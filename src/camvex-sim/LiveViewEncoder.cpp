#include "camvex-sim/LiveViewEncoder.h"

#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <memory>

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

struct TurboJpegFree {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};

}  // namespace

bool LiveViewEncoder::Encode(const LiveViewFrame& frame, std::vector<uint8_t>& jpeg) {
  jpeg.clear();
  const int width = frame.size.width;
  const int height = frame.size.height;
  if (width <= 0 || height <= 0) return false;
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> rgb(stride * static_cast<size_t>(height));
  const auto& colour = kCameraColours[frame.code.cameraIndex % kCameraColours.size()];
  for (size_t i = 0; i < stride; i += 3) std::memcpy(&rgb[i], colour.data(), 3);
  for (int y = 1; y < height; ++y) std::memcpy(&rgb[y * stride], rgb.data(), stride);
  PaintFrameCode(rgb.data(), width, height, stride, 3, frame.code);

  std::unique_ptr<void, TurboJpegFree> handle(tjInitCompress());
  if (!handle) return false;
  jpeg.resize(tjBufSize(width, height, TJSAMP_420));
  unsigned char* out = jpeg.data();
  unsigned long size = jpeg.size();
  if (tjCompress2(static_cast<tjhandle>(handle.get()), rgb.data(), width, static_cast<int>(stride),
                  height, TJPF_RGB, &out, &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC) != 0) {
    jpeg.clear();
    return false;
  }
  jpeg.resize(size);
  return true;
}

}  // namespace camvexsim
