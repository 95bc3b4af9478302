/*
 * Implements the waits on events, mutexes and semaphores. A wait on one handle is a wait for any
 * in a set of one; WaitForObjects checks the set, gathers the shared records and hands WaitUntil
 * an attempt, TryAny or TryAll, to repeat until it succeeds or time runs out. An attempt tests and
 * takes under the record's lock: Signalled must hold before Take changes anything. Between
 * attempts the thread sleeps on the process's view of the wake sequence.
 */
#include "platform/Win32Error.h"
#include "platform/sync/SharedObject.h"
#include "platform/sync/SyncHandle.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace Sync {

namespace {

// A mutex's owner can end without a word; a waiter looks again at least this often.
constexpr uint32_t kPollMs = 20;

// The answer depends on who asks: a held mutex counts as signalled for its own owner, who may take
// it again. The caller must hold the record's lock until Take is done.
bool Signalled(const Record& record, const ThreadIdentity& self)
{
    switch (record.kind) {
    case Kind::Event:
        return record.signalled != 0;
    case Kind::Semaphore:
        return record.count > 0;
    case Kind::Mutex:
        return record.recursion == 0 || record.owner == self || OwnerAbandoned(record);
    }
    return false;
}

// Takes a signalled object for the caller; true when it was a mutex its owner abandoned.
bool Take(Record& record, const ThreadIdentity& self)
{
    switch (record.kind) {
    case Kind::Event:
        // A manual-reset event stays signalled for later waiters; an automatic one is used up by
        // this wait.
        if (record.manualReset == 0) {
            record.signalled = 0;
        }
        return false;
    case Kind::Semaphore:
        // Cannot fall below zero, since Signalled saw a count above zero under the same lock.
        --record.count;
        return false;
    case Kind::Mutex:
        if (record.recursion > 0 && record.owner == self) {
            ++record.recursion;
            return false;
        }
        {
            // A count above zero here belongs to another owner, and Signalled lets that through
            // just when the owner has ended. The dead owner's depth is dropped: a count of 3
            // becomes 1.
            const bool abandoned = record.recursion > 0;
            record.owner = self;
            record.recursion = 1;
            return abandoned;
        }
    }
    return false;
}

std::optional<uint32_t> TryAny(const std::vector<Record*>& records, const ThreadIdentity& self)
{
    for (std::size_t index = 0; index < records.size(); ++index) {
        const RecordLock lock(*records[index]);
        if (Signalled(*records[index], self)) {
            const bool abandoned = Take(*records[index], self);
            return static_cast<uint32_t>((abandoned ? kWaitAbandoned0 : kWaitObject0) + index);
        }
    }
    return std::nullopt;
}

// All objects are locked at once, always in the order of their addresses, so two waiters on
// overlapping sets cannot hold each other up.
std::optional<uint32_t> TryAll(const std::vector<Record*>& records, const ThreadIdentity& self)
{
    std::vector<Record*> order = records;
    std::sort(order.begin(), order.end());
    std::vector<std::unique_ptr<RecordLock>> locks;
    locks.reserve(order.size());
    for (Record* record : order) {
        locks.push_back(std::make_unique<RecordLock>(*record));
    }
    // The whole set is tested before the first Take, so a failed attempt changes no object.
    for (const Record* record : records) {
        if (!Signalled(*record, self)) {
            return std::nullopt;
        }
    }
    // Counted in the caller's order, not the locking order: an abandoned mutex at index 1 gives
    // 128 + 1 = 129.
    std::optional<uint32_t> firstAbandoned;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (Take(*records[index], self) && !firstAbandoned) {
            firstAbandoned = static_cast<uint32_t>(index);
        }
    }
    return firstAbandoned ? kWaitAbandoned0 + *firstAbandoned : kWaitObject0;
}

// One named object may be reached through two records at different addresses, so named ones are
// also compared by device and inode.
bool SameObject(const SharedObject& a, const SharedObject& b)
{
    if (a.record == b.record) {
        return true;
    }
    return a.named && b.named && a.device == b.device && a.inode == b.inode;
}

}  // namespace

uint32_t WaitForObject(const SyncHandle& handle, uint32_t timeoutMs)
{
    return WaitForObjects({handle}, false, timeoutMs);
}

uint32_t WaitForObjects(const std::vector<SyncHandle>& handles, bool waitAll, uint32_t timeoutMs)
{
    if (handles.empty() || handles.size() > kMaximumWaitObjects) {
        Win32::SetLastError(Win32::kErrorInvalidParameter);
        return kWaitFailed;
    }
    std::vector<Record*> records;
    for (const SyncHandle& handle : handles) {
        if (!handle) {
            Win32::SetLastError(Win32::kErrorInvalidHandle);
            return kWaitFailed;
        }
        // Waiting for all would lock and take a repeated object twice; waiting for any takes one
        // entry, so repeats are allowed there.
        if (waitAll) {
            for (const SyncHandle& other : handles) {
                if (&other != &handle && SameObject(*other.Object(), *handle.Object())) {
                    Win32::SetLastError(Win32::kErrorInvalidParameter);
                    return kWaitFailed;
                }
            }
        }
        records.push_back(handle.Object()->record);
    }
    const ThreadIdentity self = ThreadIdentity::Current();
    return WaitUntil(
        [&] { return waitAll ? TryAll(records, self) : TryAny(records, self); }, timeoutMs);
}

uint32_t WaitUntil(const std::function<std::optional<uint32_t>()>& attempt, uint32_t timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Read before the attempt: a wake that arrives after a failed test then differs from the
        // value passed to WaitForWake.
        const uint32_t seen = WakeSequence();
        const std::optional<uint32_t> result = attempt();
        if (result) {
            Win32::SetLastError(Win32::kNoError);
            return *result;
        }
        uint32_t sleepMs = kPollMs;
        if (timeoutMs != kInfinite) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                     .count();
            if (elapsed >= timeoutMs) {
                return kWaitTimeout;
            }
            // With a timeout of 50 ms and 45 elapsed, it sleeps 5 ms instead of 20.
            sleepMs = std::min<uint32_t>(sleepMs, timeoutMs - static_cast<uint32_t>(elapsed));
        }
        WaitForWake(seen, std::max<uint32_t>(sleepMs, 1));
    }
}

}  // namespace Sync
