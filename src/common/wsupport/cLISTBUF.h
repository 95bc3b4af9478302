#pragma once

#include "common/wsupport/WaitEvent.h"
#include "common/wsupport/cLOCKMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

// A first-in first-out byte buffer of chained blocks, guarded by its own access mutex. The
// data-present event is set while it holds bytes, so that others can wait for it without the
// mutex.
class cLISTBUF {
public:
    static constexpr std::size_t kDefaultBlockSize = 10240;

    cLISTBUF();
    ~cLISTBUF();
    cLISTBUF(const cLISTBUF&) = delete;
    cLISTBUF& operator=(const cLISTBUF&) = delete;

    // Empties the buffer, adds one block of firstBlockSize when above 0, then sets the block size
    // of later blocks.
    void clearData(std::size_t firstBlockSize, std::size_t blockSize);
    // 0 is ignored; returns the previous size.
    std::size_t setBlockSize(std::size_t size);
    // Adds a block of the larger of size and the block size at the end of the chain.
    bool allocBuf(std::size_t size);
    // Appends n bytes: 1, or 0 when the mutex was not had or a block could not be allocated.
    int writeData(const void* bytes, std::size_t n);
    // Copies up to n bytes from the front into destination (null: only counts them); with remove
    // they are dropped. The count copied, 0 when the mutex was not had or nothing is held.
    std::size_t readData(void* destination, std::size_t n, bool remove);
    // The same from the byte at offset on; with remove only the bytes copied are dropped, those
    // before the offset stay in their place.
    std::size_t readAt(std::size_t offset, void* destination, std::size_t n, bool remove);
    // Frees the leading blocks that hold no byte; an empty buffer keeps only its first block.
    void freeDelBuf();
    // The bytes held in the first block, for a caller that holds the access mutex.
    const std::uint8_t* frontBlock(std::size_t* held) const;
    // Without locking: a count that a writer or reader may change right after.
    std::size_t count() const { return held_.load(); }
    std::size_t blockCount() const;
    std::size_t totalRoom() const;
    std::uint32_t lock(cLOCKMutex& lock, std::uint32_t timeoutMs);
    void freeBuf();

    WaitEvent& dataPresent() { return dataPresent_; }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> storage;
        std::size_t capacity = 0;
        std::size_t start = 0;
        std::size_t held = 0;
    };
    bool allocLocked(std::size_t size);

    mutable MutexHandle mutex_;
    WaitEvent dataPresent_{true};
    std::list<Block> blocks_;
    std::size_t blockSize_ = kDefaultBlockSize;
    std::size_t room_ = 0;
    // Read without the mutex, so that looking at the count never waits for a writer.
    std::atomic<std::size_t> held_{0};
};
