#pragma once

#include "quor/ImageGeometry.h"

#include <cstdint>

namespace Quor {

// Every holder of frames is used through this interface: lock the current frame for a
// geometry, work on the pixels, hand the pointer back. The blur library calls ReadLock,
// WriteLock, Release and GetGeometry through the table of objects the service owns, so the
// twelve operations keep this order and there is no virtual destructor in front of them.
// Objects are destroyed as their own class; the destructor here is protected for that reason.
class IImageBuffer {
public:
    // Slot 0: like ReadLock, for one output layer (0: the object's own frame).
    virtual const uint8_t* Lock(const ImageGeometry& geometry, int32_t layer);
    // Slot 1: the current frame when it exists in the requested geometry; counts one reader.
    virtual const uint8_t* ReadLock(const ImageGeometry& geometry) = 0;
    // Slot 2: a frame to fill; it becomes the current frame at Release.
    virtual uint8_t* WriteLock(const ImageGeometry& geometry) = 0;
    // Slot 3: releases what Lock gave for that layer.
    virtual int32_t Unlock(const uint8_t* pixels, int32_t layer);
    // Slot 4: ends a read or commits a write; 0 on success, negative for a null or foreign pointer.
    virtual int32_t Release(const uint8_t* pixels) = 0;
    // Slot 5: points into the object and stays valid while it lives; copy it at once.
    virtual const ImageGeometry* GetGeometry() = 0;
    // Slot 6: whether GetAlphaMask can derive a mask from the alpha channel.
    virtual bool HasAlphaMask() = 0;
    // Slot 7
    virtual void MarkAllChanged() = 0;
    // Slot 8
    virtual bool IsChanged(const uint8_t* pixels) = 0;
    // Slot 9
    virtual void ClearChanged(const uint8_t* pixels) = 0;
    // Slot 10: true, with the geometry, while a new frame geometry waits to be adopted.
    virtual bool GetPendingGeometry(ImageGeometry& out) = 0;
    // Slot 11: one mask byte per pixel. Mode 4 derives it from alpha (255 opaque, 1 transparent,
    // 0 partly transparent, 127 without alpha); any other mode fills `length` bytes with it.
    virtual void GetAlphaMask(uint8_t* out, uint64_t length, uint8_t mode, bool useAvx2);
    // Slot 12: for pixels the object gave out and that are still locked, a number that two such
    // locks share only when they gave the same frame with nothing written into it between them,
    // so that work derived from the frame may be kept; 0, the default, when the object cannot
    // tell: every frame then counts as new.
    virtual uint64_t FrameVersion(const uint8_t* pixels);

    // Copies the source's current frame, in this buffer's geometry, into this buffer's next frame.
    bool CopyFrom(IImageBuffer& source);

protected:
    IImageBuffer() = default;
    IImageBuffer(const IImageBuffer&) = default;
    IImageBuffer& operator=(const IImageBuffer&) = default;
    ~IImageBuffer() = default;
};

}  // namespace Quor
