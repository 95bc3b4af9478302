// simcam --camera ADDR[,dialect=V,model=M,udn=U,desc=D,storages=N,without=CODE,cut=BYTES]... [--journal F] [--control S]
// Simulated Wi-Fi cameras answering PTP/IP on port 15740 of their addresses, until SIGTERM or
// SIGINT.
#include "CameraSpec.h"
#include "ControlServer.h"
#include "FaultPlan.h"
#include "Journal.h"
#include "SimCamera.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: simcam --camera "
        "ADDR[,dialect=V,model=M,udn=U,desc=D,storages=N,without=CODE,cut=BYTES]... [--journal F] "
        "[--control S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<simcam::CameraSpec> specs;
    std::string journalPath;
    std::string controlPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (argument == "--camera") {
            simcam::CameraSpec spec;
            std::string error;
            if (!simcam::ParseCameraSpec(value, &spec, &error)) {
                std::fprintf(stderr, "simcam: %s\n", error.c_str());
                return 2;
            }
            specs.push_back(spec);
        } else if (argument == "--journal") {
            journalPath = value;
        } else if (argument == "--control") {
            controlPath = value;
        } else {
            return usage();
        }
    }
    if (specs.empty()) {
        return usage();
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    simcam::Journal journal;
    if (!journalPath.empty() && !journal.open(journalPath)) {
        std::fprintf(stderr, "simcam: cannot open the journal %s\n", journalPath.c_str());
        return 1;
    }
    simcam::FaultPlan faults;
    std::vector<std::unique_ptr<simcam::SimCamera>> cameras;
    for (const simcam::CameraSpec& spec : specs) {
        auto camera = std::make_unique<simcam::SimCamera>(spec, journal, faults);
        std::string error;
        if (!camera->start(&error)) {
            std::fprintf(stderr, "simcam: %s\n", error.c_str());
            return 1;
        }
        cameras.push_back(std::move(camera));
    }
    simcam::ControlServer control(faults, cameras);
    if (!controlPath.empty()) {
        std::string error;
        if (!control.start(controlPath, &error)) {
            std::fprintf(stderr, "simcam: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("simcam: %zu camera(s) ready\n", cameras.size());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    control.stop();
    for (auto& camera : cameras) {
        camera->stop();
    }
    return 0;
}
