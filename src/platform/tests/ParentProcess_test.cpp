#include "platform/ParentProcess.h"

#include "platform/tests/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Where the watching process tells what happened: "t" or "f" for the result of the call, "g"
// once it was told that its parent ended.
int reportTo = -1;

void Report(char what)
{
    (void)!::write(reportTo, &what, 1);
}

void Gone()
{
    Report('g');
    ::_exit(0);
}

struct ParentCase {
    const char* name;
    // The parent ends before the watch is asked for, else after.
    bool endsFirst;
    const char* reported;
};

class ParentProcessTest : public testing::TestWithParam<ParentCase> { };

// A process starts the watcher and ends; what the watcher reports, read until every writer ends.
TEST_P(ParentProcessTest, TheEndOfTheParentIsToldOnlyWhenItComesAfterTheCall)
{
    const ParentCase& c = GetParam();
    int report[2];
    int ready[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(ready), 0);
    reportTo = report[1];
    const int parentResult = InChild([&] {
        if (::fork() == 0) {
            ::close(report[0]);
            ::close(ready[0]);
            const int32_t parent = ParentProcessId();
            (void)!::write(ready[1], "p", 1);
            // A watcher that is never told ends instead of holding the test.
            ::alarm(30);
            while (c.endsFirst && ParentProcessId() == parent) {
                ::usleep(1000);
            }
            const bool watching = CallWhenParentEnds(parent, Gone);
            Report(watching ? 't' : 'f');
            (void)!::write(ready[1], "c", 1);
            if (!watching) {
                ::_exit(0);
            }
            for (;;) {
                ::pause();
            }
        }
        // Ends once the watcher has taken its parent, and, when the parent is to end after the
        // call, once it has called.
        char told[2];
        const ssize_t wanted = c.endsFirst ? 1 : 2;
        ssize_t got = 0;
        while (got < wanted) {
            const ssize_t read = ::read(ready[0], told + got, static_cast<size_t>(wanted - got));
            if (read <= 0) {
                return 1;
            }
            got += read;
        }
        return 0;
    });
    EXPECT_EQ(parentResult, 0);
    ::close(report[1]);
    ::close(ready[0]);
    ::close(ready[1]);
    std::string reported;
    char byte = 0;
    while (::read(report[0], &byte, 1) > 0) {
        reported += byte;
    }
    ::close(report[0]);
    EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Ends, ParentProcessTest,
    testing::Values(
        ParentCase{"AfterTheCall", false, "tg"}, ParentCase{"BeforeTheCall", true, "f"}),
    [](const testing::TestParamInfo<ParentCase>& info) { return std::string(info.param.name); });

}  // namespace
