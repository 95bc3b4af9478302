#include "blurra/BackgroundBlur.h"

#include "blurra/ChannelShuffle.h"
#include "blurra/GaussianPasses.h"
#include "blurra/MaskScan.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace Quor {

BackgroundBlur::BackgroundBlur()
    : BackgroundBlur(BestSimdLevel())
{ }

BackgroundBlur::BackgroundBlur(bool avx2)
    : BackgroundBlur(avx2 ? SimdLevel::Avx2 : SimdLevel::Plain)
{ }

BackgroundBlur::BackgroundBlur(SimdLevel simd)
    : simd_(simd)
{ }

void BackgroundBlur::Run(
    const cv::Mat& frame, const float* mask, float high, int size, cv::Mat& blurred)
{
    if (BlursWhole(size, frame.cols, frame.rows)) {
        cv::GaussianBlur(frame, blurred, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
        return;
    }
    Prepare(size, frame.cols, frame.channels());
    const int reach = kernel_->reach();
    for (int y = 0; y < frame.rows; ++y) {
        FindSpans(mask + size_t(y) * size_t(frame.cols), frame.cols, high, reach);
        if (background_.empty())
            continue;
        for (int j = 0; j < size; ++j) {
            rows_[size_t(j)] = frame.ptr(
                cv::borderInterpolate(y - reach + j, frame.rows, cv::BORDER_REFLECT_101));
        }
        BlurSpans(frame.cols, frame.channels(), blurred.ptr(y));
    }
}

void BackgroundBlur::RunBgra(const uint8_t* bgra, int columns, int rows, const float* mask,
    float high, int size, const RowSink& sink)
{
    if (BlursWhole(size, columns, rows)) {
        wholeColours_.create(rows, columns, CV_8UC3);
        ChannelShuffle::BgraToBgr(bgra, size_t(columns) * size_t(rows), wholeColours_.data, simd_);
        cv::GaussianBlur(
            wholeColours_, wholeBlurred_, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
        for (int y = 0; y < rows; ++y)
            sink(y, wholeBlurred_.ptr(y));
        return;
    }
    constexpr int kChannels = 3;
    Prepare(size, columns, kChannels);
    const int reach = kernel_->reach();
    ringStride_ = size_t(columns) * kChannels;
    ring_.resize(ringStride_ * size_t(size));
    ringNext_ = 0;
    blurredRow_.resize(ringStride_);
    for (int y = 0; y < rows; ++y) {
        FindSpans(mask + size_t(y) * size_t(columns), columns, high, reach);
        if (!background_.empty()) {
            FillRing(bgra, columns, std::min(y + reach, rows - 1));
            for (int j = 0; j < size; ++j) {
                rows_[size_t(j)]
                    = RingRow(cv::borderInterpolate(y - reach + j, rows, cv::BORDER_REFLECT_101));
            }
            BlurSpans(columns, kChannels, blurredRow_.data());
        }
        sink(y, blurredRow_.data());
    }
}

bool BackgroundBlur::BlursWhole(int size, int columns, int rows)
{
    const int reach = size / 2;
    return reach == 0 || reach >= rows || reach >= columns;
}

void BackgroundBlur::Prepare(int size, int columns, int channels)
{
    if (!kernel_ || kernel_->size() != size)
        kernel_.emplace(size);
    const size_t reachValues = size_t(kernel_->reach()) * size_t(channels);
    const size_t values = size_t(columns) * size_t(channels) + 2 * reachValues + size_t(channels);
    sums_.resize(values);
    if (simd_ == SimdLevel::Avx512)
        pairs_.resize(values);
    rows_.resize(size_t(size));
}

void BackgroundBlur::FindSpans(const float* maskRow, int columns, float high, int reach)
{
    const bool avx2 = simd_ != SimdLevel::Plain;
    background_.clear();
    widened_.clear();
    const size_t end = size_t(columns);
    size_t x = 0;
    while (x < end) {
        x = MaskScan::NextEdge(maskRow, x, end, high, true, avx2);
        if (x == end)
            break;
        const int left = int(x);
        x = MaskScan::NextEdge(maskRow, x, end, high, false, avx2);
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

void BackgroundBlur::BlurSpans(int columns, int channels, uint8_t* out)
{
    const GaussianKernel& kernel = *kernel_;
    const size_t stride = size_t(channels);
    const size_t reachValues = size_t(kernel.reach()) * stride;
    uint16_t* sums = sums_.data() + reachValues;
    for (const Span& span : widened_) {
        const size_t from = size_t(span.left) * stride;
        const size_t to = size_t(span.right) * stride;
        if (simd_ == SimdLevel::Avx512)
            GaussianPasses::ColumnsAvx512(rows_.data(), kernel, from, to, sums);
        else
            GaussianPasses::Columns(rows_.data(), kernel, from, to, sums, simd_ == SimdLevel::Avx2);
    }
    ReflectEnds(columns, channels);
    for (const Span& span : background_) {
        const size_t from = size_t(span.left) * stride;
        const size_t to = size_t(span.right) * stride;
        if (simd_ == SimdLevel::Avx512) {
            // Every pair the row pass reads, from a reach before the span to a reach after it.
            uint32_t* pairs = pairs_.data() + reachValues;
            GaussianPasses::PairNeighboursAvx512(sums + from - reachValues, stride,
                to - from + 2 * reachValues, pairs + from - reachValues);
            GaussianPasses::RowsAvx512(pairs, stride, kernel, from, to, out);
        } else {
            GaussianPasses::Rows(sums, stride, kernel, from, to, out, simd_ == SimdLevel::Avx2);
        }
    }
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

void BackgroundBlur::FillRing(const uint8_t* bgra, int columns, int last)
{
    const int first = std::max(ringNext_, last - 2 * kernel_->reach());
    for (int row = first; row <= last; ++row) {
        ChannelShuffle::BgraToBgr(
            bgra + size_t(row) * size_t(columns) * 4, size_t(columns), RingRow(row), simd_);
    }
    ringNext_ = std::max(ringNext_, last + 1);
}

uint8_t* BackgroundBlur::RingRow(int row)
{
    return ring_.data() + size_t(row % kernel_->size()) * ringStride_;
}

}  // namespace Quor
