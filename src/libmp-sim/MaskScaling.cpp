#include "libmp-sim/MaskScaling.h"

#include <algorithm>
#include <cmath>

namespace libmpsim {
namespace {

// The AVX-512 line gathers 16 destination pixels from a window of 32 source floats.
constexpr int kLanes = 16;
constexpr int kWindow = 32;

// Whether every 16 neighbouring destination pixels sample within the window (downscaling by
// about two or more does not).
bool FitsWindow(const BilinearTaps& columns)
{
    const int count = int(columns.first.size());
    for (int x = 0; x < count; x += kLanes) {
        const int last = std::min(x + kLanes, count) - 1;
        if (columns.first[size_t(last)] + 1 - columns.first[size_t(x)] >= kWindow)
            return false;
    }
    return true;
}

}  // namespace

BilinearTaps::BilinearTaps(int source, int destination)
    : first(size_t(destination))
    , weight(size_t(destination))
{
    const double scale = double(source) / double(destination);
    for (int d = 0; d < destination; ++d) {
        const double at = (d + 0.5) * scale - 0.5;
        int index = int(std::floor(at));
        float fraction = float(at - index);
        if (index < 0) {
            index = 0;
            fraction = 0.0f;
        } else if (index >= source - 1) {
            index = source - 1;
            fraction = 0.0f;
        }
        first[size_t(d)] = index;
        weight[size_t(d)] = fraction;
    }
}

void ScaleMask(const float* values, int valuesWidth, int valuesHeight, float* destination,
    int width, int height, bool avx512)
{
    const BilinearTaps columns(valuesWidth, width);
    const BilinearTaps rows(valuesHeight, height);
    const bool wide = avx512 && FitsWindow(columns);
    std::vector<float> line(size_t(valuesWidth) + kWindow);
    for (int y = 0; y < height; ++y) {
        const int top = rows.first[size_t(y)];
        const int bottom = std::min(top + 1, valuesHeight - 1);
        const float* upper = values + size_t(top) * size_t(valuesWidth);
        const float* lower = values + size_t(bottom) * size_t(valuesWidth);
        if (wide)
            BlendRowsAvx512(upper, lower, rows.weight[size_t(y)], valuesWidth, line.data());
        else
            BlendRowsPlain(upper, lower, rows.weight[size_t(y)], valuesWidth, line.data());
        std::fill(line.begin() + valuesWidth, line.end(), line[size_t(valuesWidth) - 1]);
        float* out = destination + size_t(y) * size_t(width);
        if (wide)
            ScaleLineAvx512(line.data(), columns, out);
        else
            ScaleLinePlain(line.data(), columns, out);
    }
}

bool MaskScalingHasAvx512()
{
    return __builtin_cpu_supports("avx512f");
}

void ScaleLinePlain(const float* line, const BilinearTaps& columns, float* destination)
{
    const size_t count = columns.first.size();
    for (size_t x = 0; x < count; ++x) {
        const float a = line[columns.first[x]];
        const float b = line[columns.first[x] + 1];
        destination[x] = a + columns.weight[x] * (b - a);
    }
}

void BlendRowsPlain(const float* top, const float* bottom, float weight, int count, float* line)
{
    for (int i = 0; i < count; ++i)
        line[i] = top[i] + weight * (bottom[i] - top[i]);
}

}  // namespace libmpsim
