/*
 * Checks the queue, the list buffer, the mutex lock, the worker thread and the event waits against
 * exact results, mostly at their limits. The cases that need only a name and a function stand in
 * one table and run through a single parameterized test; those for the waits and the array lock
 * are tests of their own. Cases that look at what another thread sees use events or joins to fix
 * the order.
 */
#include "common/wsupport/SupportLog.h"
#include "common/wsupport/SupportWaits.h"
#include "common/wsupport/cLISTBUF.h"
#include "common/wsupport/cLOCKMutex.h"
#include "common/wsupport/cQUEUE.h"
#include "common/wsupport/cTHREAD.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The queue holds pointers, so only the addresses of these count, not their contents.
char items[8];

// The log sink is a plain function without an object to write to, so the lines live in a static; a
// test clears them before it counts.
std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void keepLine(const std::string& line)
{
    loggedLines().push_back(line);
}

struct SupportCase {
    const char* name;
    std::function<void()> run;
};

void queueOf256HoldsExactly256()
{
    cQUEUE queue(256);
    // Eight addresses go in 32 times over, so equal pointers must be taken as separate items; the
    // 257th is refused.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(queue.dataIn(&items[i % 8], 1000), cQUEUE::kOk);
    }
    EXPECT_EQ(queue.dataIn(&items[0], 1000), cQUEUE::kFullOrNoSlots);
    EXPECT_EQ(queue.count(), 256u);
    void* first = nullptr;
    EXPECT_EQ(queue.dataOut(&first, 1000), cQUEUE::kOk);
    EXPECT_EQ(first, &items[0]);
}

void emptyQueueAndIndexBeyondCount()
{
    cQUEUE queue(8);
    void* item = nullptr;
    EXPECT_EQ(queue.dataOut(&item, 1000), cQUEUE::kEmpty);
    for (int i = 0; i < 3; ++i) {
        queue.dataIn(&items[i], 1000);
    }
    // Three items have the indexes 0 to 2, so 3 is the first one beyond the end.
    EXPECT_EQ(queue.look(3, &item, 1000), cQUEUE::kEmpty);
    EXPECT_EQ(queue.look(2, &item, 1000), cQUEUE::kOk);
    EXPECT_EQ(item, &items[2]);
}

void removeKeepsTheOrderOfTheOthers()
{
    cQUEUE queue(4);
    for (int i = 0; i < 3; ++i) {
        queue.dataIn(&items[i], 1000);
    }
    EXPECT_EQ(queue.remove(1, 1000), cQUEUE::kOk);
    void* item = nullptr;
    ASSERT_EQ(queue.dataOut(&item, 1000), cQUEUE::kOk);
    EXPECT_EQ(item, &items[0]);
    ASSERT_EQ(queue.dataOut(&item, 1000), cQUEUE::kOk);
    EXPECT_EQ(item, &items[2]);
    EXPECT_EQ(queue.dataOut(&item, 1000), cQUEUE::kEmpty);
}

// The first block takes 131072 of the 200000 bytes. The other 68928 are more than the 16384 given
// as the second size, and they must get one block of just their size, not several of 16384.
void largeAppendAddsOneBlockOfTheRest()
{
    cLISTBUF buffer;
    buffer.clearData(131072, 16384);
    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats only every 256 bytes, so bytes that are lost or moved by another
        // distance show up in the comparison.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_EQ(buffer.writeData(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(buffer.blockCount(), 2u);
    EXPECT_EQ(buffer.totalRoom(), 131072u + 68928u);
    std::vector<std::uint8_t> back(bytes.size());
    EXPECT_EQ(buffer.readData(back.data(), back.size(), true), bytes.size());
    EXPECT_EQ(back, bytes);
}

void shortReadEmptiesAndClearsDataPresent()
{
    cLISTBUF buffer;
    const char four[] = {'a', 'b', 'c', 'd'};
    buffer.writeData(four, 4);
    EXPECT_TRUE(buffer.dataPresent().isSet());
    char out[10] = {};
    EXPECT_EQ(buffer.readData(out, 10, true), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(buffer.count(), 0u);
    EXPECT_FALSE(buffer.dataPresent().isSet());
}

void readFromAnOffsetDropsOnlyWhatItCopied()
{
    cLISTBUF buffer;
    // The first block is too small for the ten letters, so the reads below have to cross from one
    // block into another.
    buffer.clearData(4, 4);
    buffer.writeData("abcdefghij", 10);
    char out[8] = {};
    EXPECT_EQ(buffer.readAt(3, out, 4, false), 4u);
    EXPECT_EQ(std::string(out, 4), "defg");
    // An offset equal to the count leaves nothing to read and gives 0.
    EXPECT_EQ(buffer.readAt(10, out, 4, false), 0u);
    // Taking five letters from offset 2 cuts cdefg out of the middle, so ab and hij must join up
    // to abhij.
    EXPECT_EQ(buffer.readAt(2, out, 5, true), 5u);
    EXPECT_EQ(std::string(out, 5), "cdefg");
    EXPECT_EQ(buffer.count(), 5u);
    char rest[8] = {};
    EXPECT_EQ(buffer.readData(rest, 8, true), 5u);
    EXPECT_EQ(std::string(rest, 5), "abhij");
    EXPECT_FALSE(buffer.dataPresent().isSet());
}

void lockTakenTwiceIsReleasedTwice()
{
    MutexHandle mutex;
    {
        // The inner scope ends the lock before the check, so its destructor has to undo both
        // acquisitions.
        cLOCKMutex lock(&mutex);
        EXPECT_EQ(lock.acquire(1000), 0u);
        EXPECT_EQ(lock.acquire(1000), 0u);
        EXPECT_EQ(lock.acquireCount(), 2);
    }
    // Another thread gets the mutex only when both acquisitions were released.
    std::atomic<bool> had{false};
    std::thread other([&] {
        had = mutex.try_lock();
        if (had) {
            mutex.unlock();
        }
    });
    other.join();
    EXPECT_TRUE(had.load());
}

void lateWorkerIsLoggedThenJoined()
{
    // The worker is a lambda without captures, as create takes a plain function pointer, so what
    // it shares with the test is static and has to be reset at the start.
    static WaitEvent release(true);
    static std::atomic<bool> finished{false};
    release.reset();
    finished = false;
    loggedLines().clear();
    const SupportLogSink previous = setSupportLogSink(&keepLine);
    cTHREAD thread;
    ASSERT_TRUE(thread.create(
        [](void*) -> std::uint32_t {
            // Ends late: after the 50 steps of 100 ms that stop gives it.
            waitForEvent(release, 6000);
            finished = true;
            return 7;
        },
        nullptr, 128));
    thread.resume();
    // Nobody sets release, so the worker ends after 6000 ms. The steps of stop run out after 50 *
    // 100 = 5000 ms, which gives the one log line, and the join then waits out the last second.
    thread.stop();
    setSupportLogSink(previous);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(thread.exitCode(), 7u);
    EXPECT_FALSE(thread.held());
    ASSERT_EQ(loggedLines().size(), 1u);
    EXPECT_NE(loggedLines()[0].find("did not end"), std::string::npos);
}

// The names become parts of the test names, so they must be unique and hold only letters, digits
// and underscores.
const SupportCase kCases[] = {
    {"QueueOf256HoldsExactly256", queueOf256HoldsExactly256},
    {"EmptyQueueAndIndexBeyondCount", emptyQueueAndIndexBeyondCount},
    {"RemoveKeepsTheOrderOfTheOthers", removeKeepsTheOrderOfTheOthers},
    {"LargeAppendAddsOneBlockOfTheRest", largeAppendAddsOneBlockOfTheRest},
    {"ShortReadEmptiesAndClearsDataPresent", shortReadEmptiesAndClearsDataPresent},
    {"ReadFromAnOffsetDropsOnlyWhatItCopied", readFromAnOffsetDropsOnlyWhatItCopied},
    {"LockTakenTwiceIsReleasedTwice", lockTakenTwiceIsReleasedTwice},
    {"LateWorkerIsLoggedThenJoined", lateWorkerIsLoggedThenJoined},
};

class SupportCaseTest : public testing::TestWithParam<SupportCase> { };

TEST_P(SupportCaseTest, Holds)
{
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Support, SupportCaseTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<SupportCase>& info) { return std::string(info.param.name); });

// An abort gives the same result as a time-out, and only the flag tells them apart. With an
// endless wait, the test would hang if the abort were not seen.
TEST(SupportWaitsTest, SlicedWaitEndsOnAbortWithTheAbortMark)
{
    WaitEvent abort(true, true);
    WaitEvent never(false);
    WaitEvent* list[] = {&never};
    bool aborted = false;
    EXPECT_EQ(waitSliced(&abort, list, false, kInfinite, &aborted), kWaitTimeout);
    EXPECT_TRUE(aborted);
}

TEST(SupportWaitsTest, SlicedWaitGivesTheIndexOfTheFirstSetEventAndTakesAnAutoReset)
{
    WaitEvent first(false);
    WaitEvent second(false, true);
    WaitEvent* list[] = {&first, &second};
    // Starts as true so that the call has to clear it.
    bool aborted = true;
    EXPECT_EQ(waitSliced(nullptr, list, false, 1000, &aborted), 1u);
    EXPECT_FALSE(aborted);
    EXPECT_FALSE(second.isSet());
    // The first wait used up the auto-reset event, so the same list now runs into the time-out.
    EXPECT_EQ(waitSliced(nullptr, list, false, 150, &aborted), kWaitTimeout);
    EXPECT_FALSE(aborted);
}

// Both ends of the wait return 0, so each half sets just one of the two events and reads the flag.
TEST(SupportWaitsTest, StopAwaitWaitTellsTheStopFromTheEvent)
{
    WaitEvent event(true);
    WaitEvent stop(true, true);
    bool byStop = false;
    EXPECT_EQ(waitStopAware(event, &stop, 1000, &byStop), 0u);
    EXPECT_TRUE(byStop);
    stop.reset();
    event.set();
    EXPECT_EQ(waitStopAware(event, &stop, 1000, &byStop), 0u);
    EXPECT_FALSE(byStop);
}

TEST(SupportWaitsTest, ArrayLockTakesAllOrNone)
{
    MutexHandle a;
    MutexHandle b;
    WaitEvent holding(true);
    WaitEvent done(true);
    std::thread holder([&] {
        b.lock();
        holding.set();
        waitForEvent(done, kInfinite);
        b.unlock();
    });
    // Without this wait the lock could get b before the holder has it.
    waitForEvent(holding, kInfinite);
    MutexHandle* both[] = {&a, &b};
    cLOCKMutex lock;
    lock.use(both);
    EXPECT_EQ(lock.acquire(50), kWaitTimeout);
    // a was given back when b was not had.
    std::atomic<bool> hadA{false};
    std::thread other([&] {
        hadA = a.try_lock();
        if (hadA) {
            a.unlock();
        }
    });
    other.join();
    done.set();
    holder.join();
    EXPECT_EQ(lock.acquire(1000), 0u);
    EXPECT_TRUE(hadA.load());
}

}  // namespace
