#pragma once

#include "blurra/GaussianKernel.h"

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace Quor {

// OpenCV's Gaussian blur (reflected borders) of an 8-bit frame, computed only where a person
// mask shows the background. Each row's spans of background are blurred from column sums over
// the spans widened by the kernel's reach, in OpenCV's own integer arithmetic (GaussianKernel),
// so every blurred pixel is the one cv::GaussianBlur gives for the whole frame.
class BackgroundBlur {
public:
    // With AVX2 when the processor has it.
    BackgroundBlur();
    explicit BackgroundBlur(bool avx2);

    // Writes into `blurred` (the frame's size and type, 8-bit) the blurred `frame`, with a
    // `size` x `size` kernel, at least at every pixel whose mask value is not above `high`
    // (NaN included); other pixels keep what they held. `size` is odd and positive.
    void Run(const cv::Mat& frame, const float* mask, float high, int size, cv::Mat& blurred);

private:
    struct Span {
        int left;
        int right;
    };

    // The row's spans of background pixels, and those spans widened by `reach` on both sides
    // (joined where they meet, held to the frame): where the column sums are needed.
    void FindSpans(const float* maskRow, int columns, float high, int reach);
    // Column sums of row y over the widened spans, into sums_, with the row's reflected ends.
    void SumColumns(const cv::Mat& frame, int y);
    // Fills the sums beyond the row's ends, reflected from those inside.
    void ReflectEnds(int columns, int channels);

    bool avx2_;
    std::optional<GaussianKernel> kernel_;
    std::vector<Span> background_;
    std::vector<Span> widened_;
    std::vector<const uint8_t*> rows_;
    // One row of column sums, with the kernel's reach of reflected sums before and after it.
    std::vector<uint16_t> sums_;
};

}  // namespace Quor
