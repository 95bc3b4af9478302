#pragma once

#include "libmp-sim/Calculator.h"
#include "libmp-sim/FramePool.h"
#include "libmp-sim/GraphConfig.pb.h"
#include "libmp-sim/LibMP.h"
#include "libmp-sim/SimdForm.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace libmpsim {

// A running graph: nodes wired by stream names, run one packet at a time on an executor thread
// of the graph's own, started by Start.
class CalculatorGraph final : public LibMP {
public:
    // Throws std::runtime_error for a text that does not parse or a graph that cannot run.
    CalculatorGraph(const std::string& configText, const std::string& inputStream);
    ~CalculatorGraph() override;

    bool AddOutputStream(const char* outputStream) override;
    bool Start() override;
    bool Process(const uint8_t* data, int width, int height, int imageFormat) override;
    bool WaitUntilIdle() override;
    const void* GetOutputPacket(const char* outputStream) override;

private:
    struct Node {
        std::unique_ptr<Calculator> calculator;
        std::vector<std::string> outputs;
    };
    struct Consumer {
        size_t node;
        size_t input;
    };
    struct Task {
        size_t node;
        size_t input;
        Packet packet;
    };

    void Build(const CalculatorGraphConfig& config);
    // Holding mutex_: queues the packet for every consumer of the stream and keeps it as the
    // newest packet of a collected stream.
    void DeliverLocked(const std::string& stream, const Packet& packet);
    void RunExecutor();

    std::string inputStream_;
    FramePool<ImageFrame> images_;
    // How far pushed images are halved as they are copied in: as far as every node allows, in the
    // one pass over the caller's pixels that the copy makes anyway.
    int smallestImageSide_ = 0;
    SimdForm simd_ = SimdForm::Plain;
    std::vector<Node> nodes_;
    std::map<std::string, std::vector<Consumer>> consumers_;
    // Every stream a node or the graph's input produces.
    std::set<std::string> produced_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::optional<Packet>> collected_;
    std::deque<Task> queue_;
    bool busy_ = false;
    bool started_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread executor_;
};

}  // namespace libmpsim
