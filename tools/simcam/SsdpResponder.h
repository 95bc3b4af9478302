#pragma once

#include "DiscoveryPlan.h"
#include "Journal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace simcam {

// The camera's SSDP side (UPnP Device Architecture 1.1, section 1): it joins 239.255.255.250:1900
// on its own address, answers an M-SEARCH for ssdp:all, upnp:rootdevice, its UDN, its device
// type or its service type after a random delay within MX with a unicast "HTTP/1.1 200 OK", and
// announces itself with NOTIFY ssdp:alive (at start and every half max-age) and ssdp:byebye.
class SsdpResponder {
public:
    SsdpResponder(std::string address, std::string udn, std::string location,
        const DiscoveryPlan& plan, Journal& journal);
    ~SsdpResponder();
    SsdpResponder(const SsdpResponder&) = delete;
    SsdpResponder& operator=(const SsdpResponder&) = delete;

    bool start(std::string* error);
    // Says bye-bye and ends.
    void stop();
    void announceAlive();
    void announceByebye();

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string datagram;
        std::string host;
        std::uint16_t port = 0;
    };

    void serveLoop();
    void answerSearch(const std::string& datagram, const std::string& host, std::uint16_t port);
    // The (notification type, USN) pairs the camera stands for.
    std::vector<std::pair<std::string, std::string>> targets() const;
    std::string location() const;
    void notify(const std::string& nts);
    void sendTo(const std::string& datagram, const std::string& host, std::uint16_t port);

    std::string address_;
    std::string udn_;
    std::string location_;
    const DiscoveryPlan& plan_;
    Journal& journal_;
    int listening_ = -1;
    int sending_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Pending> pending_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace simcam
