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

    // `size` is odd and positive.
    explicit GaussianKernel(int size);

    int size() const { return size_; }
    int reach() const { return size_ / 2; }
    uint16_t centre() const { return centre_; }
    // The taps on either side of the centre that weigh anything, nearest first; none weighs more
    // than 64.
    const std::vector<Tap>& sides() const { return sides_; }

private:
    int size_;
    uint16_t centre_ = 0;
    std::vector<Tap> sides_;
};

}  // namespace Quor
