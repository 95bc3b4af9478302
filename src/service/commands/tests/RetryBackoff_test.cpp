#include "service/commands/RetryBackoff.h"

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct BackoffCase {
    const char* name;
    milliseconds first;
    milliseconds longest;
    // The waits after one failed try after another, from the start.
    std::vector<milliseconds> waits;
};

void PrintTo(const BackoffCase& row, std::ostream* out)
{
    *out << row.name;
}

class RetryBackoffTest : public testing::TestWithParam<BackoffCase> {
protected:
    // The waits after as many failures as the row lists, checking the count as it goes.
    static std::vector<milliseconds> Waits(RetryBackoff& backoff, size_t count)
    {
        std::vector<milliseconds> waits;
        for (size_t i = 0; i < count; ++i) {
            waits.push_back(backoff.Failed());
            EXPECT_EQ(backoff.Failures(), int32_t(i + 1));
        }
        return waits;
    }
};

TEST_P(RetryBackoffTest, WaitsDoubleUpToTheLongestAndStartOverOnReset)
{
    const BackoffCase& row = GetParam();
    RetryBackoff backoff(row.first, row.longest);
    EXPECT_EQ(backoff.Failures(), 0);
    EXPECT_EQ(Waits(backoff, row.waits.size()), row.waits);
    // A camera plugged again: the next failure waits the first wait, as a fresh start does.
    backoff.Reset();
    EXPECT_EQ(backoff.Failures(), 0);
    EXPECT_EQ(Waits(backoff, row.waits.size()), row.waits);
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryBackoffTest,
    testing::Values(
        // A busy camera's: a minute at most, so that one freed opens within a minute and a try.
        BackoffCase{"BusyCamera", milliseconds(2000), milliseconds(60000),
            {milliseconds(2000), milliseconds(4000), milliseconds(8000), milliseconds(16000),
                milliseconds(32000), milliseconds(60000), milliseconds(60000)}},
        // A longest wait that no doubling meets is kept all the same.
        BackoffCase{"LongestBetweenDoublings", milliseconds(3000), milliseconds(10000),
            {milliseconds(3000), milliseconds(6000), milliseconds(10000), milliseconds(10000)}}),
    [](const testing::TestParamInfo<BackoffCase>& info) { return info.param.name; });

}  // namespace
