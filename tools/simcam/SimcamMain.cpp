// simcam --camera ADDR[,dialect=V,model=M,udn=U,desc=D,storages=N,without=CODE,cut=BYTES]...
//     [--journal F] [--control S] [--state F]
// Simulated Wi-Fi cameras answering PTP/IP on port 15740 of their addresses, SSDP on their
// interfaces and HTTP for their device descriptions, until SIGTERM or SIGINT.
#include "CameraSpec.h"
#include "ControlServer.h"
#include "DescriptionServer.h"
#include "DiscoveryControl.h"
#include "DiscoveryPlan.h"
#include "FaultPlan.h"
#include "Journal.h"
#include "PairingState.h"
#include "SimCamera.h"
#include "SsdpResponder.h"

#include <arpa/inet.h>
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
        "[--control S] [--state F]\n");
    // Exit status 2 stands for a bad command line, 1 for a failure while starting up.
    return 2;
}

// Without udn=: a pairing-version 0x0100 UDN that ends in the camera's IPv4 address.
std::string UdnOf(const simcam::CameraSpec& spec)
{
    if (!spec.udn.empty()) {
        // The bare form is kept because SsdpResponder puts "uuid:" in front itself.
        return spec.udn.rfind("uuid:", 0) == 0 ? spec.udn.substr(5) : spec.udn;
    }
    in_addr address{};
    inet_pton(AF_INET, spec.address.c_str(), &address);
    // In host order the first octet is the top byte, so the eight hex digits read in the address's
    // own order: a last octet of 20 ends the UDN in 14. The 36 characters and the terminator fit
    // the 40 bytes.
    const std::uint32_t host = ntohl(address.s_addr);
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0001-0000%08X", host);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<simcam::CameraSpec> specs;
    std::string journalPath;
    std::string controlPath;
    std::string statePath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Options come as a name and a value, so a name in last place has no value and ends in the
        // usage text.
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
        } else if (argument == "--state") {
            statePath = value;
        } else {
            return usage();
        }
    }
    if (specs.empty()) {
        return usage();
    }
    // Blocked before the first thread starts, because threads inherit the mask. SIGTERM and SIGINT
    // then stay pending for sigwait() below instead of killing the process before its byebyes are
    // sent.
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
    simcam::PairingState pairing;
    if (!statePath.empty() && !pairing.open(statePath)) {
        std::fprintf(stderr, "simcam: cannot read the state %s\n", statePath.c_str());
        return 1;
    }
    // The order of these declarations matters: locals are destroyed in reverse, so the servers go
    // before the plans, the pairing state and the journal they refer to, on an early return too.
    simcam::FaultPlan faults;
    simcam::DiscoveryPlan discovery;
    std::vector<std::unique_ptr<simcam::SimCamera>> cameras;
    std::vector<std::unique_ptr<simcam::DescriptionServer>> descriptions;
    std::vector<std::unique_ptr<simcam::SsdpResponder>> responders;
    for (const simcam::CameraSpec& spec : specs) {
        const std::string udn = UdnOf(spec);
        auto camera = std::make_unique<simcam::SimCamera>(spec, journal, faults);
        // Set before start(), so the first initiator is already asked about. It runs on the
        // camera's connection threads; udn is captured by value because it ends with this loop
        // pass.
        camera->setInitObserver(
            [&pairing, &discovery, &journal, udn, spec](const std::uint8_t* guid) {
                if (discovery.pairingRefused()) {
                    journal.note(spec.address, "pairing refused");
                    // Makes serveInitCommand() answer with Init Fail, and leaves the pairing state
                    // untouched.
                    return false;
                }
                const std::string target = simcam::GuidText(guid);
                pairing.accept(udn, target);
                journal.note(spec.address, "pairing target " + target);
                return true;
            });
        // Created before the responder, which needs its location to advertise.
        auto description = std::make_unique<simcam::DescriptionServer>(
            simcam::DescriptionFields{spec.address, udn, spec.model, ""}, pairing, discovery,
            journal);
        auto responder = std::make_unique<simcam::SsdpResponder>(
            spec.address, udn, description->location(), discovery, journal);
        std::string error;
        // Stops at the first failure, whose text is printed. Cameras and responders already
        // running are stopped by their destructors.
        if (!camera->start(&error) || !description->start(&error) || !responder->start(&error)) {
            std::fprintf(stderr, "simcam: %s\n", error.c_str());
            return 1;
        }
        cameras.push_back(std::move(camera));
        descriptions.push_back(std::move(description));
        responders.push_back(std::move(responder));
    }
    simcam::DiscoveryControl discoveryControl(discovery, responders);
    simcam::ControlServer control(faults, cameras, &discoveryControl);
    // Without --control the server is created but not started.
    if (!controlPath.empty()) {
        std::string error;
        if (!control.start(controlPath, &error)) {
            std::fprintf(stderr, "simcam: %s\n", error.c_str());
            return 1;
        }
    }
    // Printed once everything is listening, and flushed because stdout is buffered when it goes to
    // a pipe, where a waiting script would otherwise not see the line.
    std::printf("simcam: %zu camera(s) ready\n", cameras.size());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    // Control goes first, so no command arrives for a camera being taken down. The responders
    // follow, so their byebyes go out while the descriptions and cameras are still being served.
    control.stop();
    for (auto& responder : responders) {
        responder->stop();
    }
    for (auto& description : descriptions) {
        description->stop();
    }
    for (auto& camera : cameras) {
        camera->stop();
    }
    return 0;
}
