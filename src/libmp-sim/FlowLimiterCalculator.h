#pragma once

#include "libmp-sim/Calculator.h"

namespace libmpsim {

// Lets a frame through only while no earlier frame is still in work downstream: its FINISHED
// input, a back edge from the end of the pipeline, says when one has come out. Frames that
// arrive meanwhile are dropped, so the graph holds at most one frame in flight.
class FlowLimiterCalculator final : public Calculator {
public:
    // One untagged frame input, one FINISHED input declared as a back edge, one output.
    explicit FlowLimiterCalculator(const NodeSpec& spec);

    bool Process(size_t input, const Packet& packet, const Emit& emit) override;
    // Frames pass through untouched.
    int SmallestImageSide() const override { return 0; }

private:
    size_t finishedInput_ = 0;
    int inFlight_ = 0;
};

}  // namespace libmpsim
