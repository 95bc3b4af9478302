#pragma once

#include "blurra/GaussianKernel.h"
#include "blurra/SimdLevel.h"

#include <array>
#include <cstdint>
#include <functional>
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
    // Receives row y's blurred colours (BGR, three bytes per pixel), right when they are done.
    // They are the blur at least at every pixel of the row whose mask value is not above the
    // threshold; the row's other bytes are unspecified. The row is valid only during the call.
    using RowSink = std::function<void(int y, const uint8_t* blurred)>;

    // With the widest vector instructions the processor has.
    BackgroundBlur();
    // With AVX2 (the processor must have it) or without vector instructions of our own.
    explicit BackgroundBlur(bool avx2);
    explicit BackgroundBlur(SimdLevel simd);

    // Writes into `blurred` (the frame's size and type, 8-bit) the blurred `frame`, with a
    // `size` x `size` kernel, at least at every pixel whose mask value is not above `high`
    // (NaN included); other pixels keep what they held. `size` is odd and positive.
    void Run(const cv::Mat& frame, const float* mask, float high, int size, cv::Mat& blurred);

    // The same blur of the colour channels of a packed BGRA frame, handed to `sink` a row at a
    // time from the top. The frame goes to BGR only a kernel's height of rows ahead of the row
    // being blurred, into a ring of rows that stays in the cache, and each blurred row can be
    // used while it is still there: no whole frame of colours or of blurred colours is written.
    void RunBgra(const uint8_t* bgra, int columns, int rows, const float* mask, float high,
        int size, const RowSink& sink);

private:
    struct Span {
        int left;
        int right;
    };
    // A row's spans of background pixels, and those spans widened by the kernel's reach on both
    // sides (joined where they meet, held to the frame): where its column sums are needed.
    struct RowSpans {
        std::vector<Span> background;
        std::vector<Span> widened;
    };

    // The AVX-512 column pass sums four rows at once, for kernels whose weights allow it; the
    // others one, the AVX-512 level then with the AVX2 column pass.
    static constexpr int kMostRows = 4;

    // Whether a `size` kernel reaches past a frame of columns x rows (or is 1 x 1): OpenCV
    // blurs such a frame whole, reflecting more than once.
    static bool BlursWhole(int size, int columns, int rows);
    // The kernel and the row buffers for rows of `columns` pixels of `channels` bytes.
    void Prepare(int size, int columns, int channels);
    // The spans of the `count` rows from y on; whether any of them has background.
    bool FindSpans(const float* mask, int columns, float high, int y, int count);
    void FindRowSpans(const float* maskRow, int columns, float high, RowSpans& spans);
    // Blurs the background of `count` rows into out[0..count), from the frame's rows around
    // them as rows_ holds them (rows_[j] is the first row - reach + j, reflected into the frame).
    void BlurRows(int columns, int channels, int count, uint8_t* const* out);
    // The widened spans of the `count` rows together, joined where they meet, into joined_.
    void JoinWidened(int count);
    // Fills the sums of row k beyond the row's ends, reflected from those inside.
    void ReflectEnds(int k, int columns, int channels);
    // Rows up to `last` of the BGRA frame into the ring as BGR, from the first row that the
    // rows being blurred can need that is not there yet.
    void FillRing(const uint8_t* bgra, int columns, int last);
    uint8_t* RingRow(int row);

    SimdLevel simd_;
    // Rows blurred at once, for the kernel of the latest frame.
    int group_ = 1;
    std::optional<GaussianKernel> kernel_;
    std::array<RowSpans, kMostRows> spans_;
    std::vector<Span> joined_;
    std::vector<const uint8_t*> rows_;
    // Per row of a group, one row of column sums, with the kernel's reach of reflected sums
    // before and after it and one pixel more after them, which the row pass's last pair of taps
    // weighs with 0.
    std::array<std::vector<uint16_t>, kMostRows> sums_;
    // The AVX-512 row pass's input: the sums paired with their neighbours one pixel on.
    std::vector<uint32_t> pairs_;
    // RunBgra's ring: the frame's rows as BGR, row r in slot r % ringRows_, the next row to go
    // in, and the rows being blurred.
    std::vector<uint8_t> ring_;
    size_t ringStride_ = 0;
    int ringRows_ = 0;
    int ringNext_ = 0;
    std::array<std::vector<uint8_t>, kMostRows> blurredRows_;
    // RunBgra's whole-frame form, for kernels that reach past the frame.
    cv::Mat wholeColours_;
    cv::Mat wholeBlurred_;
};

}  // namespace Quor
