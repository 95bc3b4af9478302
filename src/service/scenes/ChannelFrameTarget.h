#pragma once

#include "common/framechannel/SharedMemChannel.h"
#include "quor/IImageBuffer.h"
#include "quor/ImageGeometry.h"

#include <atomic>
#include <cstdint>

// The next slot of a scene's frame channel as the compositor's output, so that a frame is drawn
// straight into shared memory instead of into the scene's output and copied from there. Like
// the frames of a pool, each slot has its own changed flag: a slot the compositor drew in full
// keeps the parts that only a layout change redraws, until anything else is written into it.
// Used under the scene's render lock; the changed flags may be set from any thread.
class ChannelFrameTarget final : public Quor::IImageBuffer {
public:
    // `companion` is what the compositor draws into on the scene's other frames: a redraw of
    // everything is a redraw of both.
    ChannelFrameTarget(SharedMemChannel& channel, Quor::IImageBuffer& companion);

    // The channel was opened again: its geometry is taken, and no slot holds a drawn frame.
    void Reopened();
    // Whether frames of that geometry can be drawn into the next slot.
    bool Accepts(const ImageGeometry& geometry);
    // The slot of that frame number was written by other means than drawing into it.
    void Forget(int32_t frameNumber);
    // Every slot is drawn in full next time; the companion is left alone.
    void ForgetAll();
    // The pixels Release published since the last WriteLock, null when there are none.
    const uint8_t* Published() const { return published_; }

    // Never a frame to read: the scene's readers read its output.
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    // The next slot, for the channel's geometry only.
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    // Publishes the slot that WriteLock gave: -1 for a null pointer, -2 for any other.
    int32_t Release(const uint8_t* pixels) override;
    const ImageGeometry* GetGeometry() override;
    bool HasAlphaMask() override;
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    bool GetPendingGeometry(ImageGeometry& out) override;

private:
    static uint32_t SlotBit(int32_t frameNumber);

    SharedMemChannel& channel_;
    Quor::IImageBuffer& companion_;
    ImageGeometry geometry_;
    uint8_t* writing_ = nullptr;
    uint32_t writingBit_ = 0;
    const uint8_t* published_ = nullptr;
    // One bit per slot: set while the slot holds a frame the compositor drew in full.
    std::atomic<uint32_t> drawn_{0};
};
