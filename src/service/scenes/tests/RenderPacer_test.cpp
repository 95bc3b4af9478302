#include "service/scenes/RenderPacer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = RenderPacer::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;
using Turn = RenderPacer::Turn;

// The pacer's clock, set by the test and moving on by 1 ms at each reading, so that the pacer's
// shortest wait passes without a real one. Waits on it are real waits for the time that is
// left, so a test's periods are hours: a turn that should begin at once never depends on a real
// wait, and one that should wait is ended by the test's own frame or stop.
class TestClock {
public:
    Clock::time_point Now() { return Clock::time_point(milliseconds(now_.fetch_add(1))); }
    void Set(Clock::time_point at)
    {
        now_.store(std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count());
    }
    RenderPacer::Now Function()
    {
        return [this] { return Now(); };
    }

private:
    std::atomic<int64_t> now_{std::chrono::duration_cast<milliseconds>(hours(1000)).count()};
};

const milliseconds kPeriod{33};

// Two frames a period apart, the second at `at`.
void DeliverAtTheRateOf(
    RenderPacer& pacer, TestClock& clock, Clock::time_point at, milliseconds period)
{
    clock.Set(at - period);
    pacer.SourceFrame();
    clock.Set(at);
    pacer.SourceFrame();
}

// Waits for the turn on a thread of its own while this one delivers a frame: whether the turn
// began with that frame (rather than with one before it or at a time).
bool BegunByTheNextFrame(RenderPacer& pacer, Clock::time_point start, milliseconds period)
{
    std::atomic<bool> delivered{false};
    std::atomic<bool> begunAfterDelivery{false};
    std::thread render([&] {
        begunAfterDelivery = pacer.WaitForTurn(start, period) == Turn::Frame && delivered.load();
    });
    delivered = true;
    pacer.SourceFrame();
    render.join();
    return begunAfterDelivery;
}

TEST(RenderPacerTest, PlansTheTurnsWaits)
{
    const Clock::time_point t0{hours(10)};
    const RenderPacer::Deliveries none;
    const RenderPacer::Deliveries camera{t0 - milliseconds(1), milliseconds(34)};
    struct Case {
        const char* what;
        Clock::time_point now;
        RenderPacer::Deliveries deliveries;
        Clock::time_point notBefore;
        Clock::time_point latest;
    };
    const Case cases[] = {
        {"no source delivers: the frame's time", t0 + milliseconds(5), none, t0 + kPeriod,
            t0 + kPeriod},
        {"a source delivers at the scene's rate: its next frame, half a period late at most",
            t0 + milliseconds(5), camera, t0 + kPeriod, t0 + kPeriod + kPeriod / 2},
        {"a source that stopped two periods ago: the frame's time", t0 + milliseconds(5),
            {t0 + kPeriod - 2 * kPeriod, milliseconds(34)}, t0 + kPeriod, t0 + kPeriod},
        {"a source at half the scene's rate: the frame's time", t0 + milliseconds(5),
            {t0 - milliseconds(1), milliseconds(66)}, t0 + kPeriod, t0 + kPeriod},
        {"a source at twice the scene's rate: the frame's time", t0 + milliseconds(5),
            {t0 - milliseconds(1), milliseconds(16)}, t0 + kPeriod, t0 + kPeriod},
        {"one frame so far: the frame's time", t0 + milliseconds(5), {t0 - milliseconds(1), {}},
            t0 + kPeriod, t0 + kPeriod},
        {"a turn that overran its period: 1 ms from now", t0 + milliseconds(40), none,
            t0 + milliseconds(41), t0 + milliseconds(41)},
    };
    for (const Case& c : cases) {
        const RenderPacer::Plan plan = RenderPacer::PlanTurn(t0, c.now, kPeriod, c.deliveries);
        EXPECT_EQ(plan.notBefore, c.notBefore) << c.what;
        EXPECT_EQ(plan.latest, c.latest) << c.what;
    }
}

TEST(RenderPacerTest, WithoutFramesTheTurnBeginsAtTheFramesTime)
{
    TestClock clock;
    RenderPacer pacer(clock.Function());
    const Clock::time_point start = clock.Now() - hours(1);
    EXPECT_EQ(pacer.WaitForTurn(start, milliseconds(hours(1))), Turn::Tick);
}

TEST(RenderPacerTest, AFrameThatCameBeforeTheFramesTimeBeginsTheTurnThen)
{
    TestClock clock;
    RenderPacer pacer(clock.Function());
    const Clock::time_point start = clock.Now();
    clock.Set(start + std::chrono::minutes(59));
    pacer.SourceFrame();
    clock.Set(start + hours(1));
    EXPECT_EQ(pacer.WaitForTurn(start, milliseconds(hours(1))), Turn::Frame);
    // The frame began a turn: the next one waits for a frame of its own.
    clock.Set(start + hours(4));
    EXPECT_EQ(pacer.WaitForTurn(start, milliseconds(hours(1))), Turn::Tick);
}

TEST(RenderPacerTest, WhileASourceDeliversTheTurnBeginsWithItsNextFrame)
{
    TestClock clock;
    RenderPacer pacer(clock.Function());
    const milliseconds period(hours(4));
    const Clock::time_point start = clock.Now();
    DeliverAtTheRateOf(pacer, clock, start, period);
    ASSERT_EQ(pacer.WaitForTurn(start - period, period), Turn::Frame);
    // The frame's time has come; the source delivered a moment ago, so the turn waits for its
    // next frame (up to two hours) rather than beginning now.
    clock.Set(start + period);
    EXPECT_TRUE(BegunByTheNextFrame(pacer, start, period));
}

TEST(RenderPacerTest, AFrameHeldMostOfAPeriodIsPassedOverForTheNext)
{
    TestClock clock;
    RenderPacer pacer(clock.Function());
    const milliseconds period(hours(4));
    const Clock::time_point start = clock.Now();
    // The last frame came a quarter period and more before the frame's time.
    DeliverAtTheRateOf(pacer, clock, start, period);
    clock.Set(start + period);
    EXPECT_TRUE(BegunByTheNextFrame(pacer, start, period));
}

TEST(RenderPacerTest, AStopEndsTheWaitAndTheWaitsAfterIt)
{
    TestClock clock;
    RenderPacer pacer(clock.Function());
    std::thread render(
        [&] { EXPECT_EQ(pacer.WaitForTurn(clock.Now(), milliseconds(hours(1))), Turn::Stopped); });
    pacer.Stop();
    render.join();
    EXPECT_EQ(pacer.WaitForTurn(clock.Now(), milliseconds(hours(1))), Turn::Stopped);
    pacer.Start();
    EXPECT_EQ(pacer.WaitForTurn(clock.Now() - hours(1), milliseconds(hours(1))), Turn::Tick);
}

}  // namespace
