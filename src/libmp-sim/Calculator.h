#pragma once

#include "libmp-sim/ImageHalving.h"
#include "libmp-sim/Packet.h"
#include "libmp-sim/StreamRef.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace libmpsim {

// A node's streams as the configuration wires them.
struct NodeSpec {
    std::string calculator;
    std::vector<StreamRef> inputs;
    std::vector<StreamRef> outputs;
    // Tag-indexes ("FINISHED") of the inputs declared as back edges.
    std::set<std::string> backEdges;
};

// Hands one output packet on by the index of the output in the node's list.
using Emit = std::function<void(size_t output, Packet packet)>;

// One node's work. Calculators run on the graph's executor thread, one packet at a time.
class Calculator {
public:
    virtual ~Calculator() = default;
    // One packet on the node's input `input`; false fails the graph.
    virtual bool Process(size_t input, const Packet& packet, const Emit& emit) = 0;
    // How small the images that reach the node may be halved (ImageHalving.h) before they are
    // pushed: while both sides stay at least this long. kWholeImages keeps every pixel; 0 is for
    // a node that reads no pixels and leaves it to the others.
    virtual int SmallestImageSide() const { return kWholeImages; }

    // The calculator the node names, checked against its wiring; throws std::runtime_error
    // for an unknown calculator or a wiring it cannot serve.
    static std::unique_ptr<Calculator> Make(const NodeSpec& spec);
};

}  // namespace libmpsim
