#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// When a scene's render thread begins its next turn. Never before the frame's time: one period
// after the last turn began, and at least 1 ms from now. While the scene's sources deliver frames
// at about its own rate (one came within the last two periods, and they come between three
// quarters and one and a half periods apart), the turn then begins with their next frame, half
// a period past the frame's time at the latest, so that a camera's frame is shown as it comes
// rather than on a tick of the scene's own; a frame that has already waited more than a quarter
// period at the frame's time is passed over for the next one, which the turn then waits for (a
// period at most), so that the scene does not stay a phase behind its source. Otherwise
// (pictures and texts, which deliver no frames, or a source that stopped delivering) the turn
// begins at the frame's time.
class RenderPacer {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    enum class Turn { Stopped, Frame, Tick };

    // The waits of one turn: the turn begins once notBefore has passed, with a source's new frame
    // or at latest, whichever comes first.
    struct Plan {
        Clock::time_point notBefore;
        Clock::time_point latest;
    };
    // The frames of the scene's sources: when the newest came, and the smoothed time between
    // them (zero until two came).
    struct Deliveries {
        std::optional<Clock::time_point> last;
        Clock::duration interval{};
    };
    static Plan PlanTurn(Clock::time_point start, Clock::time_point now,
        std::chrono::milliseconds period, const Deliveries& deliveries);

    explicit RenderPacer(Now now = Clock::now);

    // For a new run of the render thread: the waits wait again.
    void Start();
    // Ends the present wait at once and every one after it until Start.
    void Stop();
    // A source the scene shows has a new frame in place.
    void SourceFrame();
    // Waits for the turn after the one that began at `start`.
    Turn WaitForTurn(Clock::time_point start, std::chrono::milliseconds period);

private:
    // Until the deadline or until `done`; false when stopped.
    bool WaitLocked(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
        const std::function<bool()>& done);

    Now now_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = true;
    // A frame came since the last turn began.
    bool framePending_ = false;
    Deliveries deliveries_;
};
