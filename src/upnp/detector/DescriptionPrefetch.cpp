#include "upnp/detector/DescriptionPrefetch.h"

#include "upnp/detector/DeviceDescriptionFetch.h"

#include <algorithm>
#include <cstring>

namespace upnp {

bool DescriptionPrefetch::ByBytes::operator()(const Guid& a, const Guid& b) const
{
    return std::memcmp(&a, &b, sizeof(Guid)) < 0;
}

DescriptionPrefetch::DescriptionPrefetch(Fetch fetch)
    : fetch_(std::move(fetch))
{
    for (std::size_t i = 0; i < kWorkers; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

DescriptionPrefetch::~DescriptionPrefetch()
{
    stop();
}

void DescriptionPrefetch::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

DescriptionPrefetch::Host& DescriptionPrefetch::host(const std::string& name)
{
    if (hosts_.size() >= kMaxHosts && hosts_.count(name) == 0) {
        auto oldest = hosts_.end();
        for (auto each = hosts_.begin(); each != hosts_.end(); ++each) {
            const bool idle = !each->second.busy && each->second.waiting == 0;
            if (idle && (oldest == hosts_.end() || each->second.used < oldest->second.used)) {
                oldest = each;
            }
        }
        if (oldest != hosts_.end()) {
            hosts_.erase(oldest);
        }
    }
    Host& found = hosts_[name];
    found.used = ++uses_;
    return found;
}

bool DescriptionPrefetch::submit(const Guid& udn, const std::string& url, bool announced)
{
    HttpUrlParts parts;
    const std::string name = httpUrl2Name(url, &parts) == kResultOk
        ? parts.server + ":" + std::to_string(parts.port)
        : std::string();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return false;
        }
        const auto running = running_.find(udn);
        if (running != running_.end()) {
            running->second = true;
            return true;
        }
        if (std::any_of(jobs_.begin(), jobs_.end(),
                [&](const Job& job) { return std::memcmp(&job.udn, &udn, sizeof udn) == 0; })) {
            return true;
        }
        if (jobs_.size() >= kMaxWaiting
            || (announced && announcedWaiting_ >= kMaxWaitingAnnounced)) {
            return false;
        }
        Host& from = host(name);
        if (from.waiting >= kMaxWaitingPerHost) {
            return false;
        }
        ++from.waiting;
        announcedWaiting_ += announced ? 1 : 0;
        jobs_.push_back({udn, url, name, announced});
    }
    wake_.notify_one();
    return true;
}

void DescriptionPrefetch::forget(const Guid& udn)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto running = running_.find(udn);
    if (running != running_.end()) {
        running->second = false;
    }
    for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
        if (std::memcmp(&job->udn, &udn, sizeof udn) == 0) {
            --hosts_[job->host].waiting;
            announcedWaiting_ -= job->announced ? 1 : 0;
            jobs_.erase(job);
            break;
        }
    }
    std::erase_if(fetched_,
        [&](const Fetched& each) { return std::memcmp(&each.udn, &udn, sizeof udn) == 0; });
}

std::vector<DescriptionPrefetch::Fetched> DescriptionPrefetch::takeFetched()
{
    std::vector<Fetched> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(fetched_);
    }
    wake_.notify_all();
    return taken;
}

int DescriptionPrefetch::rank(const Job& job)
{
    switch (hosts_[job.host].standing) {
    case Standing::Answered:
        return 0;
    case Standing::Unheard:
        return job.announced ? 2 : 1;
    case Standing::Failed:
        return 3;
    }
    return 3;
}

std::deque<DescriptionPrefetch::Job>::iterator DescriptionPrefetch::next()
{
    if (fetched_.size() >= kMaxFetched) {
        return jobs_.end();
    }
    const bool othersMayRun = othersRunning_ < kWorkers - kKeptForKnown;
    auto best = jobs_.end();
    int bestRank = 4;
    for (auto job = jobs_.begin(); job != jobs_.end() && bestRank > 0; ++job) {
        const int jobRank = rank(*job);
        if (jobRank < bestRank && !hosts_[job->host].busy && (jobRank == 0 || othersMayRun)) {
            best = job;
            bestRank = jobRank;
        }
    }
    return best;
}

void DescriptionPrefetch::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto chosen = jobs_.end();
        wake_.wait(lock, [&] {
            chosen = stopping_ ? jobs_.end() : next();
            return stopping_ || chosen != jobs_.end();
        });
        if (stopping_) {
            return;
        }
        const Job job = std::move(*chosen);
        jobs_.erase(chosen);
        announcedWaiting_ -= job.announced ? 1 : 0;
        Host& from = hosts_[job.host];
        --from.waiting;
        from.busy = true;
        const bool known = from.standing == Standing::Answered;
        othersRunning_ += known ? 0 : 1;
        running_[job.udn] = true;
        lock.unlock();

        cLISTBUF buffer;
        Fetched done{job.udn, job.url, kResultOk, {}};
        done.result = fetch_(job.url, buffer, [this] { return stopping_.load(); });
        done.body.resize(buffer.getTotalUseSize());
        std::size_t count = 0;
        if (!done.body.empty()
            && buffer.readData(done.body.data(), done.body.size(), 0, &count, false)) {
            done.body.resize(count);
        }

        lock.lock();
        Host& after = host(job.host);
        after.busy = false;
        after.standing = done.result == kResultOk ? Standing::Answered : Standing::Failed;
        othersRunning_ -= known ? 0 : 1;
        const auto running = running_.find(job.udn);
        bool wanted = false;
        if (running != running_.end()) {
            wanted = running->second;
            running_.erase(running);
        }
        if (wanted && !stopping_) {
            fetched_.push_back(std::move(done));
        }
        wake_.notify_all();
    }
}

}  // namespace upnp
