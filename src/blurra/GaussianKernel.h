#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Quor {

// The weights OpenCV's Gaussian blur of 8-bit images uses for a square kernel of one size with
// sigma derived from it: integers summing to 256, symmetric about the centre, found as OpenCV finds
// them (its bit-exact double arithmetic for the Gaussian, then rounding to 1/256 with each tap's
// error carried on to the next). OpenCV's 8-bit blur is exact integer arithmetic over these
// weights, so any order of the same sums gives its result to the bit.
class GaussianKernel {
public:
    struct Tap {
        int distance;
        uint16_t weight;
    };
    // Two neighbouring taps, at `distance` (negative to the left of the centre) and distance + 1,
    // with their weights in one value: the first in the low 16 bits, the second in the high.
    struct TapPair {
        int distance;
        uint32_t weights;
    };
    // Two neighbouring rows of the frame, `row` and row + 1 counted from a reach above the first
    // of four output rows, and for each of the four output rows their two weights as bytes (the
    // first row's low), twice over in the value.
    struct FourRowPair {
        int row;
        std::array<uint32_t, 4> weights;
    };

    // `size` is odd and positive.
    explicit GaussianKernel(int size);

    int size() const { return size_; }
    int reach() const { return size_ / 2; }
    uint16_t centre() const { return centre_; }
    // The taps on either side of the centre that weigh anything, nearest first; none weighs more
    // than 64.
    const std::vector<Tap>& sides() const { return sides_; }
    // Every tap from -reach to reach in neighbouring pairs from the left, the last one paired with
    // a tap of weight 0 beyond the reach; pairs that weigh nothing are left out.
    const std::vector<TapPair>& pairs() const { return pairs_; }
    // The rows that four consecutive output rows need, from a reach above the first to a reach
    // below the last, in neighbouring pairs; pairs that weigh nothing for any of them are left
    // out. None when two neighbouring weights sum above 128 (kernels of size 7 and less), which
    // a multiply-add of bytes cannot take.
    const std::vector<FourRowPair>& fourRowPairs() const { return fourRowPairs_; }

private:
    int size_;
    uint16_t centre_ = 0;
    std::vector<Tap> sides_;
    std::vector<TapPair> pairs_;
    std::vector<FourRowPair> fourRowPairs_;
};

}  // namespace Quor
