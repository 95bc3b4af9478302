#include "blurra/BackgroundBlur.h"

#include "blurra/GaussianPasses.h"
#include "blurra/MaskScan.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace Quor {

BackgroundBlur::BackgroundBlur()
    : BackgroundBlur(__builtin_cpu_supports("avx2"))
{ }

BackgroundBlur::BackgroundBlur(bool avx2)
    : avx2_(avx2)
{ }

void BackgroundBlur::Run(
    const cv::Mat& frame, const float* mask, float high, int size, cv::Mat& blurred)
{
    const int reach = size / 2;
    // A kernel that reaches past the frame reflects more than once; OpenCV blurs such a frame
    // whole.
    if (reach == 0 || reach >= frame.rows || reach >= frame.cols) {
        cv::GaussianBlur(frame, blurred, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
        return;
    }
    if (!kernel_ || kernel_->size() != size)
        kernel_.emplace(size);
    const int channels = frame.channels();
    const size_t reachValues = size_t(reach) * size_t(channels);
    sums_.resize(size_t(frame.cols) * size_t(channels) + 2 * reachValues);
    rows_.resize(size_t(size));
    for (int y = 0; y < frame.rows; ++y) {
        FindSpans(mask + size_t(y) * size_t(frame.cols), frame.cols, high, reach);
        if (background_.empty())
            continue;
        SumColumns(frame, y);
        uint8_t* out = blurred.ptr(y);
        for (const Span& span : background_) {
            GaussianPasses::Rows(sums_.data() + reachValues, size_t(channels), *kernel_,
                size_t(span.left) * size_t(channels), size_t(span.right) * size_t(channels), out,
                avx2_);
        }
    }
}

void BackgroundBlur::FindSpans(const float* maskRow, int columns, float high, int reach)
{
    background_.clear();
    widened_.clear();
    const size_t end = size_t(columns);
    size_t x = 0;
    while (x < end) {
        x = MaskScan::NextEdge(maskRow, x, end, high, true, avx2_);
        if (x == end)
            break;
        const int left = int(x);
        x = MaskScan::NextEdge(maskRow, x, end, high, false, avx2_);
        const int right = int(x);
        background_.push_back(Span{left, right});
        const int wideLeft = std::max(left - reach, 0);
        const int wideRight = std::min(right + reach, columns);
        if (!widened_.empty() && widened_.back().right >= wideLeft)
            widened_.back().right = wideRight;
        else
            widened_.push_back(Span{wideLeft, wideRight});
    }
}

void BackgroundBlur::SumColumns(const cv::Mat& frame, int y)
{
    const int reach = kernel_->reach();
    for (int j = 0; j < kernel_->size(); ++j)
        rows_[size_t(j)]
            = frame.ptr(cv::borderInterpolate(y - reach + j, frame.rows, cv::BORDER_REFLECT_101));
    const int channels = frame.channels();
    uint16_t* sums = sums_.data() + size_t(reach) * size_t(channels);
    for (const Span& span : widened_) {
        GaussianPasses::Columns(rows_.data(), *kernel_, size_t(span.left) * size_t(channels),
            size_t(span.right) * size_t(channels), sums, avx2_);
    }
    ReflectEnds(frame.cols, channels);
}

void BackgroundBlur::ReflectEnds(int columns, int channels)
{
    // A widened span that starts at the row's first column holds the sums its reflection needs
    // (the reach is shorter than the row), and likewise at the last.
    const int reach = kernel_->reach();
    uint16_t* sums = sums_.data() + size_t(reach) * size_t(channels);
    const auto copyPixel = [&](int to, int from) {
        std::copy_n(sums + ptrdiff_t(from) * channels, channels, sums + ptrdiff_t(to) * channels);
    };
    if (widened_.front().left == 0) {
        for (int x = 1; x <= reach; ++x)
            copyPixel(-x, x);
    }
    if (widened_.back().right == columns) {
        for (int x = columns; x < columns + reach; ++x)
            copyPixel(x, 2 * columns - 2 - x);
    }
}

}  // namespace Quor
