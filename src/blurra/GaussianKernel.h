#pragma once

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

private:
    int size_;
    uint16_t centre_ = 0;
    std::vector<Tap> sides_;
    std::vector<TapPair> pairs_;
};

}  // namespace Quor
