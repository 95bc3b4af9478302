#pragma once

#include "quor/Buffer.h"
#include "quor/IImageBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Quor {

// The frame pool between one producer and any number of consumers. The producer write-locks a
// free slot, fills it and releases it, which makes it the latest frame; consumers read-lock the
// latest frame. Slots rotate instead of frames being copied. The pool grows by itself while
// consumers hold frames (up to six slots besides those replaced while busy) and adopts a new
// frame size only after the producer has asked for it several times in a row.
class DynamicImageBuffer : public IImageBuffer {
public:
    // A block of raw data: at least `size` bytes to fill, or null pixels.
    struct RawBlock {
        uint8_t* pixels = nullptr;
        uint32_t size = 0;
    };
    // The newest frame, read-locked, with the byte size of its slot.
    struct ReadBlock {
        const uint8_t* pixels = nullptr;
        uint64_t size = 0;
    };

    static constexpr size_t kGrowthAllowance = 6;
    static constexpr size_t kGeometryHistory = 16;

    // Empty geometry; `debounceLimit` write locks with a new size are refused before it is taken.
    explicit DynamicImageBuffer(int32_t debounceLimit);
    // That geometry with one slot allocated for it, debounce limit 5. The flag is accepted for
    // the callers that pass it; the pool does not depend on it.
    DynamicImageBuffer(const ImageGeometry& geometry, bool flag);
    virtual ~DynamicImageBuffer();
    DynamicImageBuffer(const DynamicImageBuffer&) = delete;
    DynamicImageBuffer& operator=(const DynamicImageBuffer&) = delete;

    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    // -1 for a null pointer, -2 for a pointer the pool did not give out, 0 otherwise.
    int32_t Release(const uint8_t* pixels) override;
    // Ends a write lock without publishing the block: for a frame that could not be made. Other
    // locks end as with Release; the results are Release's.
    int32_t Discard(const uint8_t* pixels);
    // The geometry frames are written in now. Readers copy it without the pool mutex, so the
    // pointer shows an entry that stays unchanged until kGeometryHistory further geometries
    // have been taken: enough for a caller that holds it for the length of a call.
    const ImageGeometry* GetGeometry() override;
    // Always true: the frames may carry alpha.
    bool HasAlphaMask() override;
    // The changed flags are the slots': all of them, or that of the slot holding the pixels.
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    // True, with the size, once the producer has asked for a new size more often than the
    // debounce limit without it being taken.
    bool GetPendingGeometry(ImageGeometry& out) override;
    // The stamp of the slot holding the pixels; 0 for pixels the pool did not give out.
    uint64_t FrameVersion(const uint8_t* pixels) override;

    // Publishes a frame made elsewhere without copying it: `pixels`, a block of the pool's
    // geometry (its byte size), takes the place of a free slot's pixels and becomes the latest
    // frame, and `pixels` receives that slot's old block (null when it had none) for the next
    // frame. The pool grows for it as for a write lock. False, nothing changed, when the geometry
    // is not the pool's or no slot is free.
    bool Exchange(std::unique_ptr<uint8_t[]>& pixels, const ImageGeometry& geometry);
    // Adopts the geometry at once; frames held by readers stay valid until their release.
    void SetGeometry(const ImageGeometry& geometry);
    // Rebuilds the pool for the empty geometry.
    void Clear();
    // Write-locks a raw block of at least `size` bytes; commit it with Release.
    RawBlock AcquireRaw(uint32_t size);
    // Makes slot `index` a raw block of at least `size` bytes when it is idle.
    void ReserveRaw(size_t index, uint32_t size);
    // Writes the value into every 32-bit word of every slot and keeps it for later allocations.
    void Fill(int32_t value);
    // Read-locks the newest frame when its sequence number differs from `lastSequence`, which
    // then receives that number. Null pixels when there is no newer frame or it is busy.
    ReadBlock ReadLockNewest(int32_t& lastSequence);

    // Number of slots in the pool, stale ones included.
    size_t SlotCount();

private:
    int32_t Unlock(const uint8_t* pixels, bool publish);
    void ChangeGeometryLocked(const ImageGeometry& geometry);
    // Offers the free slots to `use` in turn and takes the first it accepts out of the free
    // queue: its index, or -1 when it accepted none.
    int64_t UseFreeSlotLocked(const std::function<bool(size_t, Buffer&)>& use);
    uint8_t* LockFreeSlotLocked();
    void CommitLocked(size_t index);
    void RemoveSlotLocked(size_t index);
    void ReserveRawLocked(size_t index, uint32_t size);
    // Lets Release and the changed flags find slot `index` by its pixels (none when it has none).
    void MapPixelsLocked(size_t index);
    // Shows the current geometry through GetGeometry when it differs from the one shown.
    void PublishGeometryLocked();

    ImageGeometry geometry_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> slots_;
    std::unordered_map<const uint8_t*, size_t> slotOfPixels_;
    std::deque<size_t> free_;
    int64_t latest_ = -1;
    int32_t sequence_ = -1;
    // The last stamp given to a frame; unlike the sequence number it never starts again.
    uint64_t versions_ = 0;
    ImageGeometry pendingGeometry_;
    int32_t refusedWrites_ = 0;
    int32_t debounceLimit_;
    int32_t fillValue_ = 0;
    size_t replacedSlots_ = 0;
    // The geometries GetGeometry has shown, the newest at shownGeometry_; each change takes the
    // next entry in turn, so a bounded list never rewrites a recent one.
    std::array<ImageGeometry, kGeometryHistory> shownGeometries_{};
    size_t nextShown_ = 0;
    std::atomic<const ImageGeometry*> shownGeometry_{nullptr};
};

}  // namespace Quor
