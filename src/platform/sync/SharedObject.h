#pragma once

#include "platform/sync/ThreadIdentity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>

// The state of one synchronisation object in memory that every process that opened it maps: a
// named object is a file under /dev/shm, an unnamed one anonymous shared memory. A robust
// process-shared lock guards the state, so a process that dies holding it blocks nobody.
namespace Sync {

enum class Kind : uint32_t {
    Event = 1,
    Mutex = 2,
    Semaphore = 3,
};

// A process that holds handles of a named object; the object ends when no live holder is left.
struct Holder {
    int32_t pid = 0;
    uint32_t handles = 0;
    uint64_t startTime = 0;
};

inline constexpr std::size_t kMaxHolders = 64;
inline constexpr uint32_t kRecordMagic = 0x4f585753;  // "OXWS"

struct Record {
    uint32_t magic = 0;
    Kind kind = Kind::Event;
    pthread_mutex_t lock;
    uint32_t manualReset = 0;
    uint32_t signalled = 0;
    ThreadIdentity owner;
    uint32_t recursion = 0;
    int32_t count = 0;
    int32_t maximum = 0;
    // Holders beyond the table are counted here; such an object is never taken for ended.
    uint32_t untrackedHolders = 0;
    Holder holders[kMaxHolders];
};

// One mapping of a record, owned by the handles made from it.
struct SharedObject {
    ~SharedObject();

    Record* record = nullptr;
    bool named = false;
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Holds a record's lock for a scope.
class RecordLock {
public:
    explicit RecordLock(Record& record);
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    Record& record_;
};

// Initialises a fresh record of the kind (its lock included).
void InitializeRecord(Record& record, Kind kind);
// Resets the state of a record whose every holder has ended, for a new kind.
void ResetRecord(Record& record, Kind kind);

// Holders: caller holds the record's lock.
void AddHolder(Record& record);
// True when no live holder is left after this process's handle went.
bool RemoveHolder(Record& record);
// Forgets ended holders; true when a live (or untracked) one is left.
bool PruneHolders(Record& record);

// A mutex's owner ended without releasing it.
bool OwnerAbandoned(const Record& record);

// Every state change that may let a waiter go bumps one machine-wide sequence and wakes its
// waiters; a waiter reads the sequence before it looks and sleeps only while it is unchanged.
uint32_t WakeSequence();
void WakeWaiters();
// Sleeps until the sequence moves on from seen or the time passes.
void WaitForWake(uint32_t seen, uint32_t timeoutMs);
// Tries until attempt gives a wait result or the time passes (kWaitTimeout); each try follows a
// wake or a short poll, since a mutex's owner can end without a word.
uint32_t WaitUntil(const std::function<std::optional<uint32_t>()>& attempt, uint32_t timeoutMs);

}  // namespace Sync
