#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Why live view is held back: a camera task (starting live view, extending the power-off timer,
// reloading settings after a change) or a command handler that needs the camera SDK alone.
enum class PauseReason : int { CameraTask = 0, Command = 1 };

class PauseHold;

// The pause protocol of one process's cameras. Every camera pauses its live view while any hold
// of either reason is taken and resumes once none is left. Holds are PauseHold objects, counted
// per holder, so one holder ending its hold never lifts another's and every hold ends once.
class StreamPauseControl {
public:
    StreamPauseControl(const StreamPauseControl&) = delete;
    StreamPauseControl& operator=(const StreamPauseControl&) = delete;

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

    // Taken and ended by PauseHold. A release without a hold changes nothing and is logged.
    void Hold(PauseReason reason);
    void Release(PauseReason reason);

private:
    friend class PauseHold;

    std::array<std::atomic<int32_t>, 2> holders_{};
};

// One hold of a reason, ended when the object ends (or earlier, by End). A hold can move to
// another owner, such as a camera that keeps it while its live view is being started.
class PauseHold {
public:
    // Holds nothing.
    PauseHold() = default;
    // Takes a hold and waits for the streams to pause; a null control holds nothing.
    PauseHold(StreamPauseControl* control, PauseReason reason);
    // Takes a hold without waiting, for an owner that waits itself.
    [[nodiscard]] static PauseHold Take(StreamPauseControl* control, PauseReason reason);
    ~PauseHold();
    PauseHold(PauseHold&& other) noexcept;
    PauseHold& operator=(PauseHold&& other) noexcept;
    PauseHold(const PauseHold&) = delete;
    PauseHold& operator=(const PauseHold&) = delete;

    bool IsTaken() const { return control_ != nullptr; }
    // Ends the hold now; nothing when none is taken.
    void End();

private:
    StreamPauseControl* control_ = nullptr;
    PauseReason reason_ = PauseReason::CameraTask;
};
