#include "frontends/dshow-filter/FrameStamper.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(FrameStamperTest, PacesToTheFrameLength)
{
    struct Case {
        int64_t previousEnd;
        std::vector<int64_t> times;  // the stream time at each reading
        int64_t start, end, newPreviousEnd;
        int waits;
    };
    const Case cases[] = {
        // Early: waits until t reaches P, ends one frame after P.
        {1000000, {900000, 950000, 999999, 1000000}, 1000000, 1333333, 1333333, 3},
        // Late: starts at t, P moves on by one frame only.
        {1000000, {2000000}, 2000000, 2333333, 1333333, 0},
        // Far behind P - L: a half-length sample and P jumps to its end.
        {1000000, {0}, 0, 166666, 166666, 0},
        // No clock from the start.
        {0, {0}, 0, 333333, 333333, 0},
        {333333, {0}, 0, 166666, 166666, 0},
        {166666, {0}, 0, 333333, 499999, 0},
        // The clock going away while waiting ends the wait.
        {1000000, {900000, 0}, 0, 1333333, 1333333, 1},
        // A wait that oversleeps past P + L makes a late sample, never one ending before its
        // start.
        {1000000, {900000, 1400000}, 1400000, 1733333, 1333333, 1},
        {1000000, {900000, 1333333}, 1333333, 1666666, 1333333, 1},
    };
    for (const Case& c : cases) {
        FrameStamper stamper;
        stamper.SetFrameLength(333333);
        stamper.SetPreviousEnd(c.previousEnd);
        std::size_t reading = 0;
        int waits = 0;
        const FrameStamper::Times times = stamper.Stamp(
            [&] { return c.times[std::min(reading++, c.times.size() - 1)]; }, [&] { ++waits; });
        EXPECT_EQ(times.start, c.start) << c.previousEnd;
        EXPECT_EQ(times.end, c.end) << c.previousEnd;
        EXPECT_EQ(stamper.PreviousEnd(), c.newPreviousEnd) << c.previousEnd;
        EXPECT_EQ(waits, c.waits) << c.previousEnd;
    }
}

TEST(FrameStamperTest, TheTurnsWaitIsTheEarlySamplesWaitAlone)
{
    struct Case {
        std::vector<int64_t> times;  // the stream time at each reading
        int waits;
    };
    const Case cases[] = {
        {{900000, 950000, 1000000}, 2},  // early: until t reaches P
        {{1000000}, 0},  // due
        {{2000000}, 0},  // late
        {{0}, 0},  // no clock
        {{900000, 0}, 1},  // the clock going away ends the wait
    };
    for (const Case& c : cases) {
        FrameStamper stamper;
        stamper.SetFrameLength(333333);
        stamper.SetPreviousEnd(1000000);
        std::size_t reading = 0;
        int waits = 0;
        stamper.WaitForTurn(
            [&] { return c.times[std::min(reading++, c.times.size() - 1)]; }, [&] { ++waits; });
        EXPECT_EQ(waits, c.waits) << c.times.front();
        EXPECT_EQ(stamper.PreviousEnd(), 1000000) << c.times.front();
    }
}

}  // namespace
