#pragma once

#include "quor/FrameArrivals.h"
#include "quor/IImageBuffer.h"
#include "quor/ImageRegion.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class SourceType : int32_t {
    Camera = 0,
    CaptureDevice = 1,
    Scene = 2,
    InputStream = 3,
};

// What a scene reads a source through: a camera, a capture device, an input stream or another
// scene. Lock and Unlock take a layer: 0 the source's own frame, 1 the blurred-background and 2
// the background-removed output of a source whose background effect is on. No virtual
// destructor: every source is destroyed as its own class.
class IFrameSource : public Quor::IImageBuffer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Slot 12: what scenes match sources by (model.serial, name.name, or the decimal id).
    virtual std::string GetId() = 0;
    // Slot 13: the rate the source is paced at, at least 1.
    virtual int32_t GetFps() = 0;
    // Slot 14
    virtual SourceType GetSourceType() = 0;

    // A scene locked the source at `now`: the read interval moves towards the time since the
    // last such lock (whole milliseconds, none when `now` is earlier) by the smoothing factor.
    void NoteRead(TimePoint now);
    // The same at the present moment, read under the lock so that two scenes' reads are taken in
    // the order they are counted.
    void NoteRead();
    // The rate the scenes read the source at, as of `now`: one period of the read interval (of
    // one second when nobody has read it for more than a second, or the interval is 0), at most
    // streamFps and at least 1.
    int32_t MeasuredFps(int32_t streamFps, TimePoint now) const;
    // Smoothed interval between the scenes' locks, in ms; 1000 until the first.
    double ReadInterval() const;
    TimePoint LastReadTime() const;

    // The transparent windows of an animated input stream; empty for other sources.
    const std::vector<ImageRegion>& TransparentRegions() const { return transparentRegions_; }

    // The render threads that begin their turn with this source's new frames. Sources that
    // deliver frames (cameras, capture devices) announce each one; the others never do.
    FrameArrivals& Arrivals() { return arrivals_; }

protected:
    explicit IFrameSource(TimePoint now = std::chrono::steady_clock::now());
    ~IFrameSource() = default;
    IFrameSource(const IFrameSource&) = delete;
    IFrameSource& operator=(const IFrameSource&) = delete;

    // Filled once by the constructor of an animated input stream, before scenes see it.
    std::vector<ImageRegion> transparentRegions_;

private:
    void NoteReadLocked(TimePoint now);

    // Several scenes may lock one source from their render threads at once.
    mutable std::mutex readMutex_;
    TimePoint lastReadTime_;
    double readInterval_ = 1000.0;
    double smoothingFactor_ = 0.5;
    FrameArrivals arrivals_;
};
