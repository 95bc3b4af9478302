#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Why live view is held back: a camera task (starting live view, extending the power-off timer,
// reloading settings after a change) or a command handler that needs the camera SDK alone.
enum class PauseReason : int { CameraTask = 0, Command = 1 };

// The pause protocol of one process's cameras. Every camera pauses its live view while any hold
// of either reason is taken and resumes once none is left. Holds are counted per holder, so one
// holder ending its hold never lifts another's.
class StreamPauseControl {
public:
    StreamPauseControl(const StreamPauseControl&) = delete;
    StreamPauseControl& operator=(const StreamPauseControl&) = delete;

    void Hold(PauseReason reason);
    // Ends one hold of the reason; a release without a hold is ignored.
    void Release(PauseReason reason);
    bool IsHeld(PauseReason reason) const;
    // Whether live view must pause: a hold of either reason is taken.
    bool IsPauseRequested() const;

    // Waits until no camera streams, looking every 100 ms up to 100 times; once none streams it
    // waits 250 ms more, so that the command processors leave their download step.
    void WaitForStreamsPaused();

protected:
    StreamPauseControl() = default;
    ~StreamPauseControl() = default;

    // Whether any camera of the process is in the streaming status.
    virtual bool AnyCameraStreaming() = 0;

private:
    std::array<std::atomic<int32_t>, 2> holders_{};
};

// One hold for the lifetime of a scope, waiting for the streams to pause when it is taken.
class PauseHold {
public:
    // A null control holds nothing.
    PauseHold(StreamPauseControl* control, PauseReason reason);
    ~PauseHold();
    PauseHold(const PauseHold&) = delete;
    PauseHold& operator=(const PauseHold&) = delete;

private:
    StreamPauseControl* control_;
    PauseReason reason_;
};
