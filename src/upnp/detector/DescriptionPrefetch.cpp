/*
 * Fetches device descriptions on a fixed set of worker threads, so that callers only queue a
 * location and later collect the results. submit and addLocation put jobs in a bounded queue; a
 * worker picks the best permitted one through next, fetches it with the mutex released and leaves
 * the outcome for takeFetched. The choice weighs how the host answered before and whether the job
 * was announced, and a host has one fetch at a time. Queue, hosts, running fetches, results and
 * counters share one mutex, which the private helpers expect their caller to hold.
 */
#include "upnp/detector/DescriptionPrefetch.h"

#include "upnp/detector/DeviceDescriptionFetch.h"

#include <algorithm>
#include <cstring>

namespace upnp {

namespace {

bool SameDevice(const Guid& a, const Guid& b)
{
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

std::string UdnBytes(const Guid& udn)
{
    return std::string(reinterpret_cast<const char*>(&udn), sizeof udn);
}

}  // namespace

DescriptionPrefetch::DescriptionPrefetch(Fetch fetch)
    : fetch_(std::move(fetch))
{
    // Started in the body, when the members the workers use are already built.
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
        // Set under the mutex, so that a worker between testing its condition and going to sleep
        // can not miss the wake-up. The lock is released before the joins because a worker needs
        // it to finish.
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
    // A new name in a full table pushes out the idle host used longest ago. Hosts with a running
    // fetch or waiting jobs stay, as their counters are still needed, so the table can grow past
    // kMaxHosts when none is idle.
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
    bool added = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        added = add(udn, url, announced);
    }
    wake_.notify_one();
    return added;
}

void DescriptionPrefetch::addLocation(const Guid& udn, const std::string& url, bool announced)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Tested before the failures are erased, because an untaken failure is itself one of the
        // things that make a device awaited.
        if (!awaited(udn)) {
            return;
        }
        // A failure not yet taken is no answer while another location may still give one.
        std::erase_if(fetched_, [&](const Fetched& each) {
            return SameDevice(each.udn, udn) && each.result != kResultOk;
        });
        add(udn, url, announced);
    }
    wake_.notify_one();
}

bool DescriptionPrefetch::add(const Guid& udn, const std::string& url, bool announced)
{
    if (stopping_) {
        return false;
    }
    const auto running = running_.find({UdnBytes(udn), url});
    if (running != running_.end()) {
        // The fetch under way serves this request too, even if its result had been given up in the
        // meantime.
        running->second = true;
        return true;
    }
    const auto waiting = std::find_if(jobs_.begin(), jobs_.end(),
        [&](const Job& job) { return SameDevice(job.udn, udn) && job.url == url; });
    if (waiting != jobs_.end()) {
        // A waiting announcement asked for again as an answer is raised to one: it leaves the
        // announced count and gets a fresh arrival number. The reverse changes nothing.
        if (waiting->announced && !announced) {
            waiting->announced = false;
            waiting->arrival = ++arrivals_;
            --announcedWaiting_;
        }
        return true;
    }
    if (jobs_.size() >= kMaxWaiting || (announced && announcedWaiting_ >= kMaxWaitingAnnounced)) {
        return false;
    }
    // A host is its address: ports cost a peer nothing.
    HttpUrlParts parts;
    // URLs that do not parse share one host entry, and with it one waiting limit.
    const std::string name = httpUrl2Name(url, &parts) == kResultOk ? parts.server : std::string();
    Host& from = host(name);
    if (from.waiting >= kMaxWaitingPerHost) {
        return false;
    }
    ++from.waiting;
    announcedWaiting_ += announced ? 1 : 0;
    jobs_.push_back({udn, url, name, announced, ++arrivals_});
    return true;
}

bool DescriptionPrefetch::awaited(const Guid& udn) const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) {
        return SameDevice(job.udn, udn);
    }) || std::any_of(running_.begin(), running_.end(), [&](const auto& each) {
        return each.second && each.first.first == UdnBytes(udn);
    }) || std::any_of(fetched_.begin(), fetched_.end(), [&](const Fetched& each) {
        return SameDevice(each.udn, udn) && each.result != kResultOk;
    });
}

std::deque<DescriptionPrefetch::Job>::iterator DescriptionPrefetch::drop(
    std::deque<Job>::iterator job)
{
    // The counters are adjusted while the job can still be read; the erase ends its iterator and
    // returns the next one.
    --hosts_[job->host].waiting;
    announcedWaiting_ -= job->announced ? 1 : 0;
    return jobs_.erase(job);
}

void DescriptionPrefetch::dropOthers(const Guid& udn, const Location& excluded)
{
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        job = SameDevice(job->udn, udn) ? drop(job) : job + 1;
    }
    // A running fetch is not interrupted; once its flag is cleared, work discards the result.
    for (auto& [location, wanted] : running_) {
        if (location.first == excluded.first && location != excluded) {
            wanted = false;
        }
    }
}

void DescriptionPrefetch::forget(const Guid& udn)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // No location has an empty URL: all of them go.
    dropOthers(udn, {UdnBytes(udn), std::string()});
    std::erase_if(fetched_, [&](const Fetched& each) { return SameDevice(each.udn, udn); });
}

std::vector<DescriptionPrefetch::Fetched> DescriptionPrefetch::takeFetched()
{
    std::vector<Fetched> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(fetched_);
    }
    // Workers may be held back by a full result list, which is now empty.
    wake_.notify_all();
    return taken;
}

int DescriptionPrefetch::rank(const Job& job, bool* newestFirst)
{
    const Standing standing = hosts_[job.host].standing;
    *newestFirst = standing == Standing::Unheard;
    // Lower runs first. An answer from a failed host (4) comes even after an announcement from an
    // unheard one (3), so failing hosts do not delay the others.
    switch (standing) {
    case Standing::Answered:
        return job.announced ? 2 : 0;
    case Standing::Unheard:
        return job.announced ? 3 : 1;
    case Standing::Failed:
        return job.announced ? 5 : 4;
    }
    return 5;
}

DescriptionPrefetch::Share DescriptionPrefetch::shareOf(const Job& job)
{
    if (job.announced) {
        return Share::Announcement;
    }
    return hosts_[job.host].standing == Standing::Answered ? Share::Known : Share::Answer;
}

bool DescriptionPrefetch::mayRun(const Job& job) const
{
    // Fetches from hosts that answered before are in neither counter unless announced, so they may
    // take any free worker, while the rest leave kKeptForKnown workers free.
    const std::size_t others = answersRunning_ + announcementsRunning_;
    if (job.announced) {
        return announcementsRunning_ < kWorkers - kKeptForAnswers
            && others < kWorkers - kKeptForKnown;
    }
    const auto from = hosts_.find(job.host);
    const bool known = from != hosts_.end() && from->second.standing == Standing::Answered;
    return known || others < kWorkers - kKeptForKnown;
}

std::deque<DescriptionPrefetch::Job>::iterator DescriptionPrefetch::next()
{
    // Nothing new starts while the results wait to be taken; fetches already running may still add
    // theirs.
    if (fetched_.size() >= kMaxFetched) {
        return jobs_.end();
    }
    auto best = jobs_.end();
    int bestRank = 6;
    for (auto job = jobs_.begin(); job != jobs_.end() && bestRank > 0; ++job) {
        if (hosts_[job->host].busy || !mayRun(*job)) {
            continue;
        }
        bool newestFirst = false;
        const int jobRank = rank(*job, &newestFirst);
        // Ranks end at 5, so the first candidate beats the initial 6 and best is valid when a tie
        // is examined. Ties go to the newest arrival for unheard hosts and otherwise to the
        // earlier place in the queue.
        if (jobRank < bestRank
            || (jobRank == bestRank && newestFirst && job->arrival > best->arrival)) {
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
        // Kept for the whole fetch: the host's standing is updated before the counters are
        // lowered, and asking again then could lower the wrong one.
        const Share share = shareOf(*chosen);
        // Copied because drop erases the queue entry. The iterator is valid until then, as the
        // mutex has been held since the wait chose it.
        const Job job = *chosen;
        drop(chosen);
        // Also keeps the host from being pushed out of the table while the mutex is released.
        hosts_[job.host].busy = true;
        answersRunning_ += share == Share::Answer ? 1 : 0;
        announcementsRunning_ += share == Share::Announcement ? 1 : 0;
        const Location location{UdnBytes(job.udn), job.url};
        running_[location] = true;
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
        answersRunning_ -= share == Share::Answer ? 1 : 0;
        announcementsRunning_ -= share == Share::Announcement ? 1 : 0;
        const auto running = running_.find(location);
        bool wanted = false;
        if (running != running_.end()) {
            wanted = running->second;
            running_.erase(running);
        }
        if (wanted && !stopping_) {
            if (done.result == kResultOk) {
                // One good description settles the device, so its other locations and earlier
                // results go.
                dropOthers(job.udn, location);
                std::erase_if(
                    fetched_, [&](const Fetched& each) { return SameDevice(each.udn, job.udn); });
                fetched_.push_back(std::move(done));
            } else if (!awaited(job.udn)) {
                // A failure is reported only when no other location is waiting or running and no
                // failure is already listed. The own entry has left running_ above, so it does not
                // count.
                fetched_.push_back(std::move(done));
            }
        }
        // The freed host and worker share may allow several waiting jobs, so all workers look
        // again.
        wake_.notify_all();
    }
}

}  // namespace upnp
