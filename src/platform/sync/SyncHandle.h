#pragma once

#include "platform/sync/ObjectName.h"

#include <cstdint>
#include <memory>
#include <vector>

// Our stand-in for the Windows synchronisation objects: events (manual or automatic reset),
// recursive mutexes that are abandoned when their owning thread ends, and counting semaphores,
// each unnamed (this process only) or named and shared by every process of the machine. "Global\"
// and "Local\" in front of a name are the same namespace; mutexes, events and semaphores share
// it. Every call sets Win32::GetLastError(): a create that finds the object reports
// ERROR_ALREADY_EXISTS (183) and returns the existing object; a name held by another kind of
// object gives ERROR_INVALID_HANDLE (6); an open of a missing name ERROR_FILE_NOT_FOUND (2); an
// object of another user created with default security ERROR_ACCESS_DENIED (5).
namespace Sync {

struct SharedObject;

// One handle of an object; copies are further handles of the same object in this process. A
// named object ends when the last handle of every process is closed or its process has ended.
class SyncHandle {
public:
    SyncHandle() = default;
    explicit operator bool() const { return object_ != nullptr; }
    void Close() { object_.reset(); }
    SharedObject* Object() const { return object_.get(); }

private:
    friend class HandleFactory;
    explicit SyncHandle(std::shared_ptr<SharedObject> object)
        : object_(std::move(object))
    { }
    std::shared_ptr<SharedObject> object_;
};

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitAbandoned0 = 0x80;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr std::size_t kMaximumWaitObjects = 64;

SyncHandle CreateEvent(bool manualReset, bool initialState, const ObjectName& name = {},
    ObjectSecurity security = ObjectSecurity::Default);
SyncHandle OpenEvent(const ObjectName& name);
bool SetEvent(const SyncHandle& event);
bool ResetEvent(const SyncHandle& event);

// With initialOwner the calling thread owns a mutex it created (not one that existed).
SyncHandle CreateMutex(bool initialOwner, const ObjectName& name = {},
    ObjectSecurity security = ObjectSecurity::Default);
SyncHandle OpenMutex(const ObjectName& name);
// ERROR_NOT_OWNER (288) when the calling thread does not own it.
bool ReleaseMutex(const SyncHandle& mutex);

SyncHandle CreateSemaphore(int32_t initialCount, int32_t maximumCount, const ObjectName& name = {},
    ObjectSecurity security = ObjectSecurity::Default);
SyncHandle OpenSemaphore(const ObjectName& name);
// ERROR_TOO_MANY_POSTS (298) when the count would pass the maximum; the count is then unchanged.
bool ReleaseSemaphore(const SyncHandle& semaphore, int32_t releaseCount, int32_t* previousCount);

// Waits until the object is signalled: kWaitObject0, kWaitAbandoned0 (a mutex whose owner ended
// without releasing it, now owned by the caller), kWaitTimeout or kWaitFailed.
uint32_t WaitForObject(const SyncHandle& handle, uint32_t timeoutMs);
// 1 to 64 handles. Any: the lowest signalled index i gives i (or 128 + i for an abandoned mutex)
// and only that object is taken. All: every object is taken at once, 0 or 128 + the index of the
// first abandoned mutex among them. The same object twice with waitAll fails with
// ERROR_INVALID_PARAMETER (87).
uint32_t WaitForObjects(const std::vector<SyncHandle>& handles, bool waitAll, uint32_t timeoutMs);

// What oxw-named shows of a named object; nothing found: exists false.
struct ObjectState {
    enum class Kind { Event, Mutex, Semaphore };
    bool exists = false;
    Kind kind = Kind::Event;
    bool signalled = false;
    bool manualReset = false;
    int32_t ownerPid = 0;
    int32_t ownerTid = 0;
    bool ownerAlive = false;
    uint32_t recursion = 0;
    int32_t count = 0;
    int32_t maximumCount = 0;
    std::vector<int32_t> holderPids;
    unsigned mode = 0;
    unsigned ownerUid = 0;
};
ObjectState QueryObject(const ObjectName& name);

}  // namespace Sync
