#pragma once

#include "DeviceDescription.h"
#include "DiscoveryPlan.h"
#include "Journal.h"
#include "PairingState.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace simcam {

// The camera's HTTP/1.1 server (RFC 9112) for its device description: GET of the description
// path answers 200 with the document, other paths 404, other methods 405; one request per
// connection, which is closed after the answer.
class DescriptionServer {
public:
    static constexpr std::uint16_t kPort = 64321;
    static constexpr const char* kPath = "/description.xml";

    DescriptionServer(DescriptionFields fields, const PairingState& pairing,
        const DiscoveryPlan& plan, Journal& journal);
    ~DescriptionServer();
    DescriptionServer(const DescriptionServer&) = delete;
    DescriptionServer& operator=(const DescriptionServer&) = delete;

    bool start(std::string* error);
    void stop();
    std::string location() const;

private:
    void acceptLoop();
    void serve(int client);

    DescriptionFields fields_;
    const PairingState& pairing_;
    const DiscoveryPlan& plan_;
    Journal& journal_;
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> threads_;
};

}  // namespace simcam
