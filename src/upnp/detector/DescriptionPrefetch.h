#pragma once

#include "platform/Guid.h"
#include "upnp/support/DetectorResult.h"
#include "upnp/support/cLISTBUF.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace upnp {

// Fetches the descriptions of newly found devices on a small fixed pool of threads, ahead of
// their notification, so that a host that answers slowly holds one worker and never the devices
// behind it. A host has one fetch at a time. Hosts whose last description came (the cameras
// already known) go first, and workers are kept for them that no other host may take; hosts never
// heard from go next, answers to a search before announcements; hosts whose last fetch failed go
// last, whenever a worker is left.
class DescriptionPrefetch {
public:
    struct Fetched {
        Guid udn;
        std::string url;
        DetectorResult result = kResultOk;
        std::string body;
    };
    // The fetch itself, into the buffer; it ends within a moment once cancelled turns true.
    using Fetch = std::function<DetectorResult(
        const std::string& url, cLISTBUF& buffer, std::function<bool()> cancelled)>;

    static constexpr std::size_t kWorkers = 12;
    // Of them, those kept for hosts whose last description came.
    static constexpr std::size_t kKeptForKnown = 2;
    // Devices waiting at most; of them from one host, and learnt from announcements: a peer that
    // announces without end takes its share of the table and of the workers' time, not all.
    static constexpr std::size_t kMaxWaiting = 1024;
    static constexpr std::size_t kMaxWaitingPerHost = 64;
    static constexpr std::size_t kMaxWaitingAnnounced = 256;
    // Descriptions fetched and not yet taken: the workers wait beyond it, so that memory stays
    // bounded whatever the notifications cost.
    static constexpr std::size_t kMaxFetched = 4;
    // Hosts whose standing is remembered; beyond it the longest unused one is forgotten.
    static constexpr std::size_t kMaxHosts = 256;

    explicit DescriptionPrefetch(Fetch fetch);
    ~DescriptionPrefetch();
    DescriptionPrefetch(const DescriptionPrefetch&) = delete;
    DescriptionPrefetch& operator=(const DescriptionPrefetch&) = delete;

    // False when the device has no room: it is then found as new when it answers again. A device
    // already waiting or being fetched is not fetched twice.
    bool submit(const Guid& udn, const std::string& url, bool announced);
    // The device's description is no longer wanted: a waiting fetch goes, a running one's result
    // is dropped.
    void forget(const Guid& udn);
    // What was fetched since the last call, in the order the fetches ended.
    std::vector<Fetched> takeFetched();
    // Ends the fetches within a moment and joins the workers; nothing is fetched after it.
    void stop();

private:
    enum class Standing { Unheard, Answered, Failed };
    struct ByBytes {
        bool operator()(const Guid& a, const Guid& b) const;
    };
    struct Job {
        Guid udn;
        std::string url;
        std::string host;
        bool announced = false;
    };
    struct Host {
        Standing standing = Standing::Unheard;
        bool busy = false;
        std::size_t waiting = 0;
        std::uint64_t used = 0;
    };

    void work();
    // The waiting job a free worker takes now; jobs_.end() when none may be taken.
    std::deque<Job>::iterator next();
    int rank(const Job& job);
    Host& host(const std::string& name);

    Fetch fetch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::deque<Job> jobs_;
    std::size_t announcedWaiting_ = 0;
    // Devices being fetched, and whether their result is still wanted.
    std::map<Guid, bool, ByBytes> running_;
    std::size_t othersRunning_ = 0;
    std::vector<Fetched> fetched_;
    std::map<std::string, Host> hosts_;
    std::uint64_t uses_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace upnp
