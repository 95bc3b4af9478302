#pragma once

#include "platform/FileMapping.h"
#include "platform/sync/SyncHandle.h"

#include <cstdint>
#include <string>

// The layout of the shared-memory log: a header of six little-endian 32-bit fields, then a ring
// of capacity + 1 bytes of text. The byte at the write position is 0 after every addition.
struct MapFileHeader {
    std::uint32_t headerSize;
    std::uint32_t capacity;
    std::uint32_t held;
    std::uint32_t readPosition;
    std::uint32_t writePosition;
    std::uint32_t lastChangeTick;
};
static_assert(sizeof(MapFileHeader) == 24);

inline constexpr const char* kMapFileName = "Global\\Norva Kelvane 8 MapFile";
inline constexpr const char* kMapFileMutexName = "Global\\Norva Kelvane 8 MapFile Mutex";
inline constexpr const char* kMapFileEventName
    = "Global\\Norva Kelvane 8 MapFile Event Contents Changed";

// The detector's recent lines in a named ring that a viewer of any session can read under the
// named mutex. Only its creator's user may write the ring; the header is checked before every
// write, so a ring someone else tampered with is reset rather than trusted.
class mfMAPFILE_OBJ {
public:
    explicit mfMAPFILE_OBJ(std::string mapName = kMapFileName,
        std::string mutexName = kMapFileMutexName, std::string eventName = kMapFileEventName);
    ~mfMAPFILE_OBJ();
    mfMAPFILE_OBJ(const mfMAPFILE_OBJ&) = delete;
    mfMAPFILE_OBJ& operator=(const mfMAPFILE_OBJ&) = delete;

    bool createMapFile(std::uint32_t capacity);
    // The whole mapping, header first; null when there is none.
    std::uint8_t* startMapping();
    bool addLog(const std::string& text, bool appendCrLf);
    bool closeMapFile();
    // The ring's named mutex for a caller that holds it across several steps: the wait's result
    // (kWaitTimeout when the ring has no mutex).
    std::uint32_t lockMutex(std::uint32_t timeoutMs);
    void unlockMutex();

private:
    MapFileHeader* header() const;
    bool headerIsSound() const;
    void resetHeader();
    void writeRing(const char* data, std::uint32_t length);

    std::string mapName_;
    std::string mutexName_;
    std::string eventName_;
    FileMapping mapping_;
    Sync::SyncHandle mutex_;
    Sync::SyncHandle event_;
    std::uint32_t capacity_ = 0;
};
