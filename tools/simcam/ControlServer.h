#pragma once

#include "DiscoveryControl.h"
#include "FaultPlan.h"
#include "SimCamera.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace simcam {

// The control socket simcam-ctl talks to: a Unix stream socket at a path; each connection carries
// one command line and gets one reply line, "ok" or "error: reason".
class ControlServer {
public:
    // Commands the PTP/IP side does not know go to the discovery side, when there is one.
    ControlServer(FaultPlan& faults, std::vector<std::unique_ptr<SimCamera>>& cameras,
        DiscoveryControl* discovery = nullptr);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool start(const std::string& path, std::string* error);
    void stop();
    // One command's words; the reply line without its newline.
    std::string run(const std::vector<std::string>& words);

private:
    void serveLoop();

    FaultPlan& faults_;
    std::vector<std::unique_ptr<SimCamera>>& cameras_;
    DiscoveryControl* discovery_;
    std::string path_;
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace simcam
