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
#include <utility>
#include <vector>

namespace upnp {

// Fetches the descriptions of newly found devices on a small fixed pool of threads, ahead of
// their notification, so that a host that answers slowly holds one worker and never the devices
// behind it. A host is its address, whatever its ports, and has one fetch at a time. Answers to
// the detector's own search go before announcements and keep workers that announcements never
// take, and of those some are kept for hosts whose last description came (the cameras already
// known). Among hosts never heard from the latest comes first, so that however many answered
// before it a device is fetched within a round; hosts whose last fetch failed go last, whenever
// a worker is left. A device may be awaited at several locations: one that is pending or failed
// shadows none of the others, and the first description that comes decides.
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
    // Of them, those kept for answers to the search, and of those the ones kept for hosts whose
    // last description came.
    static constexpr std::size_t kKeptForAnswers = 6;
    static constexpr std::size_t kKeptForKnown = 2;
    // Locations waiting at most; of them at one host, and learnt from announcements: a peer that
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

    // False when the location has no room: the device is then found as new when it answers
    // again. A location already waiting or being fetched is not fetched twice; one announced
    // that then answers the search waits as an answer.
    bool submit(const Guid& udn, const std::string& url, bool announced);
    // A further location of a device still awaited (waiting, being fetched, or failed and not yet
    // taken), fetched beside the others; nothing when the device's description came or none was
    // asked for.
    void addLocation(const Guid& udn, const std::string& url, bool announced);
    // The device's description is no longer wanted: its waiting fetches go, the running ones'
    // results are dropped.
    void forget(const Guid& udn);
    // What was fetched since the last call, in the order the fetches ended: per device its first
    // description, or its failure once no other location of it is left.
    std::vector<Fetched> takeFetched();
    // Ends the fetches within a moment and joins the workers; nothing is fetched after it.
    void stop();

private:
    enum class Standing { Unheard, Answered, Failed };
    // A device at one location: its UDN's bytes and the URL.
    using Location = std::pair<std::string, std::string>;
    struct Job {
        Guid udn;
        std::string url;
        std::string host;
        bool announced = false;
        // Order of arrival, or of the answer that followed the announcement.
        std::uint64_t arrival = 0;
    };
    struct Host {
        Standing standing = Standing::Unheard;
        bool busy = false;
        std::size_t waiting = 0;
        std::uint64_t used = 0;
    };
    // Which of the workers' shares a running fetch takes.
    enum class Share { Known, Answer, Announcement };

    void work();
    // With mutex_ held, as all below.
    bool add(const Guid& udn, const std::string& url, bool announced);
    // The waiting job a free worker takes now; jobs_.end() when none may be taken.
    std::deque<Job>::iterator next();
    int rank(const Job& job, bool* newestFirst);
    bool mayRun(const Job& job) const;
    Share shareOf(const Job& job);
    std::deque<Job>::iterator drop(std::deque<Job>::iterator job);
    // Waiting and running locations of the device; excluded is left alone.
    void dropOthers(const Guid& udn, const Location& excluded);
    bool awaited(const Guid& udn) const;
    Host& host(const std::string& name);

    Fetch fetch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::deque<Job> jobs_;
    std::size_t announcedWaiting_ = 0;
    std::uint64_t arrivals_ = 0;
    // Locations being fetched, and whether their result is still wanted.
    std::map<Location, bool> running_;
    std::size_t answersRunning_ = 0;
    std::size_t announcementsRunning_ = 0;
    std::vector<Fetched> fetched_;
    std::map<std::string, Host> hosts_;
    std::uint64_t uses_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace upnp
