#pragma once

#include "quor/ImageGeometry.h"

#include <cstdint>
#include <memory>
#include <mutex>

// One frame slot of a frame pool: its pixels and the flags that say who holds them. Every
// operation takes the slot's own mutex; the pool never calls one while holding it.
class Buffer {
public:
    // What Unlock ended.
    enum UnlockResult : int {
        kLastReaderEnded = 1,
        kReadersRemain = 2,
        kWriteEnded = 3,
        kStaleSlotIdle = 4,
    };

    explicit Buffer(const ImageGeometry& geometry = {}, int32_t fillValue = 0);
    // Waits up to one second for its holders; a slot still held then is logged and its pixels
    // are left allocated, since a holder may still be using them.
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Allocates for the geometry when the slot is neither written nor read.
    bool Reset(const ImageGeometry& geometry);
    // As Reset, but allocates a raw block of `size` bytes and takes `fillValue` for it.
    bool ResetRaw(uint32_t size, int32_t fillValue);
    // Trades its pixels for `pixels`, a block of the geometry's byte size, when the slot is
    // neither written nor read nor stale and has that geometry; false, nothing traded, otherwise.
    bool SwapPixels(std::unique_ptr<uint8_t[]>& pixels, const ImageGeometry& geometry);
    uint8_t* LockRead(const ImageGeometry& requested);
    uint8_t* LockWrite(const ImageGeometry& requested);
    UnlockResult Unlock();
    // Remembers the value for later allocations and writes it into every whole 32-bit word of
    // the pixels when nobody holds them.
    void Fill(int32_t value);

    uint8_t* Pixels() const;
    ImageGeometry Geometry() const;
    bool IsIdle() const;
    bool IsChanged() const;
    void SetChanged(bool changed);
    int32_t Sequence() const;
    void SetSequence(int32_t sequence);
    // The pool's stamp of the frame the slot holds, new at each publication and each fill.
    uint64_t Version() const;
    void SetVersion(uint64_t version);
    bool IsStale() const;
    void MarkStale();

private:
    void Allocate(const ImageGeometry& geometry);

    ImageGeometry geometry_;
    bool writer_ = false;
    int32_t readers_ = 0;
    bool changed_ = true;
    int32_t sequence_ = -1;
    uint64_t version_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    mutable std::mutex mutex_;
    int32_t fillValue_ = 0;
    bool stale_ = false;
};
