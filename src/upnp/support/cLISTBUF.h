#pragma once

#include "common/wsupport/cLISTBUF.h"

#include <cstddef>
#include <cstdint>

namespace upnp {

// The detector's byte buffer: the chained-block buffer of the support library with an exact first
// block, reads from a logical offset that tell a short read apart from a failed one, and the
// detector's log lines.
class cLISTBUF : public ::cLISTBUF {
public:
    // A first block of exactly initialSize bytes (none for 0); later blocks of 10240 bytes.
    explicit cLISTBUF(std::size_t initialSize = 0);

    // Frees every block, then a first block of exactly initialSize and blockSize for later ones.
    void clearData(std::size_t initialSize, std::size_t blockSize);
    // True for size 0 without a change; false when the mutex was not had within 1000 ms or a
    // block could not be allocated.
    bool writeData(const void* data, std::size_t size);
    // A block of the larger of size and the block size at the end; nothing (false) for size 0.
    bool allocBuf(std::size_t size);
    // Copies up to size bytes from the logical offset into buffer (null: only counts them); with
    // consume they are removed. True with count 0 for size 0 or a buffer without blocks; false
    // when nothing is held, the offset is not below the bytes held or the mutex was not had; a
    // read that finds fewer bytes than size is logged and still true, count telling the bytes.
    bool readData(
        void* buffer, std::size_t size, std::size_t offset, std::size_t* count, bool consume);
    std::size_t getTotalUseSize() const { return count(); }
    // Waits for data or the stop event; lastError is 258 after the time-out, else 0.
    std::uint32_t waitData(
        WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* lastError);

private:
    void addFirstBlock(std::size_t size);
};

}  // namespace upnp
