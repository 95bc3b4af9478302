#include "frontends/streamclient/FrameBlender.h"

#include "frontends/streamclient/BlendKernels.h"

#include <algorithm>

namespace {

// The multiplier that gives part[v] as (v x multiplier) >> 16 for every byte v, or a keep mask
// when the part is the byte itself; false when no 16-bit multiplier does.
bool FitMultiplier(const std::array<int32_t, 256>& part, uint16_t& multiplier, uint16_t& keep)
{
    bool identity = true;
    for (int32_t v = 0; v < 256; ++v) {
        identity = identity && part[v] == v;
    }
    if (identity) {
        multiplier = 0;
        keep = 0xFFFF;
        return true;
    }
    if (part[0] != 0) {
        return false;
    }
    // Each byte bounds the multiplier to the range whose products truncate to its part.
    int64_t low = 0;
    int64_t high = 65535;
    for (int64_t v = 1; v < 256; ++v) {
        const int64_t p = part[v];
        if (p < 0 || p > 255) {
            return false;
        }
        low = std::max(low, (p * 65536 + v - 1) / v);
        high = std::min(high, ((p + 1) * 65536 + v - 1) / v - 1);
    }
    if (low > high) {
        return false;
    }
    multiplier = static_cast<uint16_t>(low);
    keep = 0;
    return true;
}

}  // namespace

void FrameBlender::BlendFrames(
    uint8_t* current, const uint8_t* previous, double r, int32_t frameSize, int32_t bytesPerPixel)
{
    BlendFrames(current, previous, r, frameSize, bytesPerPixel, Quor::BestVectorWidth());
}

void FrameBlender::BlendFrames(uint8_t* current, const uint8_t* previous, double r,
    int32_t frameSize, int32_t bytesPerPixel, Quor::VectorWidth vectorWidth)
{
    if (current == nullptr || previous == nullptr || bytesPerPixel < 3 || frameSize <= 0) {
        return;
    }
    // Each product is truncated on its own, so it depends only on its byte, and each new byte
    // only on its pair of bytes: one look-up per colour byte gives the formula exactly.
    std::array<int32_t, 256> currentPart;
    std::array<int32_t, 256> previousPart;
    const double previousWeight = 1.0 - r;
    for (int32_t value = 0; value < 256; ++value) {
        currentPart[value] = static_cast<int32_t>(value * r);
        previousPart[value] = static_cast<int32_t>(value * previousWeight);
    }
    const int64_t end = frameSize - frameSize % bytesPerPixel;
    BlendParts parts{};
    if (vectorWidth != Quor::VectorWidth::Plain && (bytesPerPixel == 3 || bytesPerPixel == 4)
        && FitMultiplier(currentPart, parts.currentMultiplier, parts.currentKeep)
        && FitMultiplier(previousPart, parts.previousMultiplier, parts.previousKeep)) {
        // Three-byte pixels are all colour; four-byte ones keep their alpha.
        const bool keepAlpha = bytesPerPixel == 4;
        int64_t i = vectorWidth == Quor::VectorWidth::Avx512
            ? BlendKernelsAvx512::BlendBytes(current, previous, end, parts, keepAlpha)
            : BlendKernelsAvx2::BlendBytes(current, previous, end, parts, keepAlpha);
        for (; i < end; ++i) {
            if (!keepAlpha || i % 4 != 3) {
                current[i] = static_cast<uint8_t>(
                    std::clamp(currentPart[current[i]] + previousPart[previous[i]], 0, 255));
            }
        }
        return;
    }
    for (int32_t to = 0; to < 256; ++to) {
        for (int32_t from = 0; from < 256; ++from) {
            sums_[to * 256 + from]
                = static_cast<uint8_t>(std::clamp(currentPart[to] + previousPart[from], 0, 255));
        }
    }
    const auto mix = [this](uint8_t& to, uint8_t from) { to = sums_[to * 256u + from]; };
    for (uint8_t* pixel = current; pixel != current + end;
         pixel += bytesPerPixel, previous += bytesPerPixel) {
        mix(pixel[0], previous[0]);
        mix(pixel[1], previous[1]);
        mix(pixel[2], previous[2]);
    }
}
