/*
 * Keeps a text ring in a named mapping that processes can share, overwriting the oldest text when
 * it is full. Behind the header lie capacity + 1 slots; the spare one tells a full ring from an
 * empty one, where both positions are equal. createMapFile must succeed before addLog can write,
 * and closeMapFile releases the mapping, mutex and event. Each object compares the header with its
 * own capacity_ and resets the ring when they disagree. lockMutex and unlockMutex give callers the
 * same mutex for their own access to the bytes from startMapping.
 */
#include "upnp/log/mfMAPFILE_OBJ.h"

#include "platform/Win32Error.h"
#include "upnp/log/dbgOut.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using namespace Sync;

constexpr std::uint32_t kHeaderSize = sizeof(MapFileHeader);

std::uint32_t tickCount()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The 32-bit value wraps after about 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool gotMutex(std::uint32_t result)
{
    // An abandoned mutex is owned by the waiter as well, its last holder having ended without
    // releasing it, so it must be released like any other.
    return result == kWaitObject0 || result == kWaitAbandoned0;
}

}  // namespace

mfMAPFILE_OBJ::mfMAPFILE_OBJ(std::string mapName, std::string mutexName, std::string eventName)
    : mapName_(std::move(mapName))
    , mutexName_(std::move(mutexName))
    , eventName_(std::move(eventName))
{ }

mfMAPFILE_OBJ::~mfMAPFILE_OBJ()
{
    if (mapping_.IsOpen() || mutex_ || event_)
        closeMapFile();
}

MapFileHeader* mfMAPFILE_OBJ::header() const
{
    return reinterpret_cast<MapFileHeader*>(mapping_.Data());
}

bool mfMAPFILE_OBJ::headerIsSound() const
{
    const MapFileHeader* h = header();
    // The size is compared first, so the header fields are read only from a view large enough to
    // hold them. Positions may equal capacity_, the index of the last slot.
    return mapping_.Size() == static_cast<std::uint64_t>(capacity_) + kHeaderSize + 1
        && h->headerSize == kHeaderSize && h->capacity == capacity_ && h->readPosition <= capacity_
        && h->writePosition <= capacity_;
}

// Drops whatever text the ring held; the caller holds the mutex.
void mfMAPFILE_OBJ::resetHeader()
{
    MapFileHeader* h = header();
    *h = MapFileHeader{kHeaderSize, capacity_, 0, 0, 0, tickCount()};
    mapping_.Data()[kHeaderSize] = 0;
}

bool mfMAPFILE_OBJ::createMapFile(std::uint32_t capacity)
{
    if (capacity == 0 || capacity > 0x7FFFFFFF) {
        dbgOut("mfMAPFILE_OBJ>>> createMapFile |[FAILED]maxLogSize=%d", static_cast<int>(capacity));
        return false;
    }
    const ObjectSecurity security = ObjectSecurity::Everyone;
    // An event or mutex left from an earlier call is kept, so a retry makes only what is still
    // missing.
    if (!event_) {
        event_ = CreateEvent(true, false, eventName_, security);
        if (!event_) {
            std::uint32_t error = Win32::GetLastError();
            dbgOut("mfMAPFILE_OBJ>>> createMapFile |[FAILED]CreateEvent(%#.8x(%d))", error,
                static_cast<int>(error));
            return false;
        }
    }
    if (!mutex_) {
        mutex_ = CreateMutex(false, mutexName_, security);
        if (!mutex_) {
            std::uint32_t error = Win32::GetLastError();
            dbgOut("mfMAPFILE_OBJ>>> createMapFile |[FAILED]CreateMutex(%#.8x(%d))", error,
                static_cast<int>(error));
            return false;
        }
    }
    // The header is only ever touched under the mutex, also by the process that makes the ring.
    if (!gotMutex(WaitForObject(mutex_, 5000))) {
        dbgOut("mfMAPFILE_OBJ>>> createMapFile |[FAILED]lock()");
        return false;
    }
    bool created = true;
    // With the mapping already open the call succeeds and ignores the new capacity.
    if (!mapping_.IsOpen()) {
        capacity_ = capacity;
        if (!mapping_.Create(mapName_, static_cast<std::uint64_t>(capacity) + kHeaderSize + 1)) {
            int error = mapping_.LastError();
            dbgOut("mfMAPFILE_OBJ>>> createMapFile |[FAILED]CreateFileMapping(%#.8x(%d))",
                static_cast<unsigned>(error), error);
            created = false;
        } else if (!headerIsSound()) {
            // A new ring is all zeros; one with a header that does not fit is not trusted either.
            resetHeader();
        }
    }
    ReleaseMutex(mutex_);
    return created;
}

std::uint8_t* mfMAPFILE_OBJ::startMapping()
{
    if (!mapping_.IsOpen()) {
        std::uint32_t error = Win32::GetLastError();
        dbgOut("mfMAPFILE_OBJ>>> startMapping |[FAILED]MapViewOfFile(%#.8x(%d))", error,
            static_cast<int>(error));
        return nullptr;
    }
    // Points at the header; the text starts kHeaderSize bytes further on. Not to be used after
    // closeMapFile.
    return mapping_.Data();
}

// Copies the bytes in one piece, or two when they pass the end, and moves the read position on if
// old text was overwritten. The caller holds the mutex, has checked the header and passes at most
// capacity_ bytes.
void mfMAPFILE_OBJ::writeRing(const char* data, std::uint32_t length)
{
    MapFileHeader* h = header();
    std::uint8_t* ring = mapping_.Data() + kHeaderSize;
    const std::uint64_t slots = static_cast<std::uint64_t>(capacity_) + 1;
    std::uint64_t read = h->readPosition;
    std::uint64_t write = h->writePosition;
    // The limit is where the write position would meet the read position, counted without
    // wrapping. With 10 slots, read 3 and write 8 it is 13: 4 bytes fit, but 5 would make both
    // positions equal and the ring look empty, so reaching the limit already counts as overtaking.
    const std::uint64_t limit = read > write ? read : read + slots;
    const bool overtakes = write + length >= limit;
    const std::uint64_t first = std::min<std::uint64_t>(slots - write, length);
    std::memcpy(ring + write, data, first);
    write += first;
    if (first < length) {
        std::memcpy(ring, data + first, length - first);
        write = length - first;
    }
    if (write > capacity_)
        write = 0;
    if (overtakes) {
        // The oldest text now starts just behind the free slot. In the example with 5 bytes, write
        // ends at 3 and read at 4, leaving 9 bytes held.
        read = write + 1;
        if (read > capacity_)
            read = 0;
    }
    h->readPosition = static_cast<std::uint32_t>(read);
    h->writePosition = static_cast<std::uint32_t>(write);
}

bool mfMAPFILE_OBJ::addLog(const std::string& text, bool appendCrLf)
{
    if (!mapping_.IsOpen() || !mutex_)
        return false;
    if (!gotMutex(WaitForObject(mutex_, 50))) {
        dbgOut("mfMAPFILE_OBJ>>> addLog |[FAILED]the map file cannot be accessed");
        return false;
    }
    // Checked on every call because other processes can change the shared header, and writeRing
    // uses its positions as copy offsets.
    if (!headerIsSound())
        resetHeader();
    std::uint32_t length
        = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), capacity_));
    // Room is kept for the line end, so a long text loses its tail and not its CR LF: with
    // capacity 10, a 12-character text keeps 8.
    if (appendCrLf && capacity_ >= 2)
        length = std::min(length, capacity_ - 2);
    writeRing(text.data(), length);
    if (appendCrLf && capacity_ >= 2)
        writeRing("\r\n", 2);
    MapFileHeader* h = header();
    std::uint8_t* ring = mapping_.Data() + kHeaderSize;
    ring[h->writePosition] = 0;
    const std::uint64_t slots = static_cast<std::uint64_t>(capacity_) + 1;
    // Adding the slots first keeps the unsigned difference from going below zero: write 2 and read
    // 7 of 10 slots give 5.
    h->held = static_cast<std::uint32_t>((h->writePosition + slots - h->readPosition) % slots);
    if (h->held != 0) {
        h->lastChangeTick = tickCount();
        SetEvent(event_);
    }
    ReleaseMutex(mutex_);
    return true;
}

bool mfMAPFILE_OBJ::closeMapFile()
{
    // Everything is closed even if the lock is not obtained; the result only tells whether it was.
    // The mutex is released before its own handle is closed.
    bool locked = mutex_ && gotMutex(WaitForObject(mutex_, 5000));
    mapping_.Close();
    if (locked)
        ReleaseMutex(mutex_);
    mutex_.Close();
    event_.Close();
    return locked;
}

std::uint32_t mfMAPFILE_OBJ::lockMutex(std::uint32_t timeoutMs)
{
    // Without a mutex the answer is a timeout, so the caller does not take itself for the owner.
    // Otherwise the raw wait result comes back, and an abandoned mutex counts as owned.
    if (!mutex_)
        return kWaitTimeout;
    return WaitForObject(mutex_, timeoutMs);
}

void mfMAPFILE_OBJ::unlockMutex()
{
    if (mutex_)
        ReleaseMutex(mutex_);
}
