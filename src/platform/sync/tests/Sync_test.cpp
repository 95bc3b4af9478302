/*
 * Tests the synchronisation objects through their public calls: events, mutexes and semaphores
 * within one process, named objects across processes and users, and waits on several handles. Most
 * checks use a timeout of 0 to read the state without blocking, but such a wait still takes what
 * it finds, so the order of the checks matters. Code run in a child process reports through its
 * exit code, with a different number for each step that can fail. Tests that mount a tmpfs or
 * change user are skipped, wholly or from that point, without root.
 */
#include "platform/Win32Error.h"
#include "platform/sync/SyncHandle.h"
#include "platform/tests/ChildProcess.h"
#include "platform/tests/PrivateShm.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Sync;

namespace {

// The process id keeps simultaneous runs apart and the tail keeps the tests apart. A test that
// forks must build its name before the fork, since the child has another process id and would get
// another name.
std::string UniqueName(const std::string& tail)
{
    return "Global\\oxw-sync-test-" + std::to_string(::getpid()) + "-" + tail;
}

TEST(SyncEvent, AutoResetLetsOneWaitThrough)
{
    const SyncHandle event = CreateEvent(false, true);
    ASSERT_TRUE(event);
    // The event starts signalled and this wait uses it up, so the next one times out.
    EXPECT_EQ(WaitForObject(event, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(event, 0), kWaitTimeout);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForObject(event, kInfinite), kWaitObject0);
}

TEST(SyncEvent, ManualResetStaysSignalledUntilReset)
{
    const SyncHandle event = CreateEvent(true, false);
    EXPECT_EQ(WaitForObject(event, 0), kWaitTimeout);
    SetEvent(event);
    EXPECT_EQ(WaitForObject(event, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(event, 0), kWaitObject0);
    ResetEvent(event);
    EXPECT_EQ(WaitForObject(event, 0), kWaitTimeout);
}

TEST(SyncEvent, SetFromAnotherThreadWakesTheWaiter)
{
    const SyncHandle event = CreateEvent(false, false);
    // The set may come before or after the wait begins. Both orders pass, since the event stays
    // signalled until a wait takes it.
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForObject(event, kInfinite), kWaitObject0);
    setter.join();
}

TEST(SyncNamed, SecondCreateFindsTheFirstAndPrefixesShareOneNamespace)
{
    // Drops the 7 characters of "Global\" so that the same tail can be used with either prefix, or
    // with none as in the last check.
    const std::string tail = UniqueName("shared").substr(7);
    const SyncHandle first = CreateEvent(true, false, "Global\\" + tail);
    ASSERT_TRUE(first);
    EXPECT_EQ(Win32::GetLastError(), Win32::kNoError);
    const SyncHandle second = CreateEvent(false, true, "Local\\" + tail);
    ASSERT_TRUE(second);
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorAlreadyExists);
    // The second create's arguments are ignored: it is the first event.
    EXPECT_EQ(WaitForObject(second, 0), kWaitTimeout);
    SetEvent(first);
    EXPECT_EQ(WaitForObject(OpenEvent(tail), 0), kWaitObject0);
}

TEST(SyncNamed, OpenAndCreateErrors)
{
    const std::string name = UniqueName("errors");
    // The name is missing at first, which is "not found"; once an event holds it, the same call
    // fails because of the object's kind.
    EXPECT_FALSE(OpenMutex(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
    const SyncHandle event = CreateEvent(false, false, name);
    ASSERT_TRUE(event);
    EXPECT_FALSE(OpenMutex(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidHandle);
    EXPECT_FALSE(CreateSemaphore(0, 1, name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidHandle);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidHandle);
}

TEST(SyncNamed, ObjectEndsWithItsLastHandle)
{
    const std::string name = UniqueName("last");
    SyncHandle event = CreateEvent(false, false, name);
    SyncHandle copy = event;
    SyncHandle opened = OpenEvent(name);
    ASSERT_TRUE(opened);
    event.Close();
    copy.Close();
    // The temporary handle from this check is closed at the end of the statement, so opened is
    // once more the last handle.
    EXPECT_TRUE(OpenEvent(name));
    opened.Close();
    EXPECT_FALSE(OpenEvent(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
}

TEST(SyncNamed, ObjectOfAnEndedProcessIsGone)
{
    const std::string name = UniqueName("ended");
    ASSERT_EQ(InChild([&] {
        // Ends without closing, as a crashed process would.
        return CreateEvent(true, true, name) ? 0 : 1;
    }),
        0);
    EXPECT_FALSE(OpenEvent(name));
    EXPECT_FALSE(QueryObject(name).exists);
    const SyncHandle fresh = CreateEvent(true, false, name);
    EXPECT_EQ(Win32::GetLastError(), Win32::kNoError);
    // The child's event was created signalled, so a timeout shows that this is a new object.
    EXPECT_EQ(WaitForObject(fresh, 0), kWaitTimeout);
}

// A named object's record lives in /dev/shm, which every user may fill: without room for it the
// create fails, where the first write into the record would end the process with SIGBUS.
TEST(SyncNamed, CreateInAFullShmFailsAndWorksOnceThereIsRoom)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::string name = UniqueName("full");
    // The result tells the steps apart: 101 when the filler could not be written, 1 when the
    // create succeeded without room, 2 when the event did not work after the filler was removed.
    const int result = InPrivateShm("mode=1777,size=64k", [&] {
        constexpr char kFiller[] = "/dev/shm/filler";
        if (!FillShm(kFiller)) {
            return 101;
        }
        if (CreateEvent(true, false, name)) {
            return 1;
        }
        ::unlink(kFiller);
        const SyncHandle event = CreateEvent(true, false, name);
        return event && SetEvent(event) && WaitForObject(event, 0) == kWaitObject0 ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

// Names another user may make in /dev/shm ahead of a creator: those its temporaries would have
// were they named by its pid and a count alone.
struct PlantedNames {
    // Becomes the last part of the test's name.
    const char* what;
    // A function instead of a ready list, because the names contain the creator's process id,
    // which is known only once the test body runs.
    std::vector<std::string> (*names)(const std::string& objectPath, pid_t creator);
};

// For creator 41 this gives the object's path followed by ".new.41.0" up to ".new.41.63", so a
// creator that counts from a low number would meet a planted file at each of its first tries.
std::vector<std::string> CountedRecordTemporaries(const std::string& objectPath, pid_t creator)
{
    std::vector<std::string> names;
    for (int count = 0; count < 64; ++count) {
        names.push_back(
            objectPath + ".new." + std::to_string(creator) + "." + std::to_string(count));
    }
    return names;
}

// The object's path is not used: this name depends on the process id alone.
std::vector<std::string> WakeSequenceTemporary(const std::string&, pid_t creator)
{
    return {"/dev/shm/oxw-sync-wake." + std::to_string(creator)};
}

// GoogleTest runs suites whose name ends in DeathTest before the others, so the ending is more
// than a label.
class SyncPlantedNamesDeathTest : public testing::TestWithParam<PlantedNames> { };

// The named object is made and its waiters share the wake sequence, rather than polling for it.
TEST_P(SyncPlantedNamesDeathTest, CreateAndWakeSequenceStillSucceed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // A process of its own, since the wake sequence is mapped once, at a process's first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto body = [this] {
        constexpr char kTail[] = "oxw-sync-test-planted";
        const std::string objectPath = "/dev/shm/oxw-sync." + EncodeObjectFileName(kTail);
        // The process id is taken inside the body, so that it is that of the process which makes
        // the event below.
        const std::vector<std::string> planted = GetParam().names(objectPath, ::getpid());
        const int plantedBy = InNobodysChild([&] {
            for (const std::string& path : planted) {
                // O_EXCL makes an existing file an error, so success means that this child made
                // the file itself. Mode 0600 keeps it closed to other ordinary users.
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) {
                    return 1;
                }
                ::close(fd);
            }
            return 0;
        });
        if (plantedBy != 0) {
            return 101;
        }
        // The file name above was encoded from the tail without its prefix, and the planted names
        // match this event's only if both use the same tail.
        const SyncHandle event = CreateEvent(true, false, std::string("Global\\") + kTail);
        if (!event) {
            return 1;
        }
        struct stat wake { };
        // Gives 2 when the event cannot be set, 3 when the wake sequence has no file under its
        // final name, and 0 when both are in order.
        return !SetEvent(event) ? 2 : ::stat("/dev/shm/oxw-sync-wake", &wake) != 0 ? 3 : 0;
    };
    // In the threadsafe style the test binary is started again for this statement, so no mapping
    // made by an earlier test is inherited. The body's result becomes the exit code, and _Exit
    // leaves without running exit handlers.
    EXPECT_EXIT(std::_Exit(InPrivateShm("mode=1777", body)), testing::ExitedWithCode(0), "");
}

// The last argument names the cases Record and WakeSequence instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Temporaries, SyncPlantedNamesDeathTest,
    testing::Values(PlantedNames{"Record", CountedRecordTemporaries},
        PlantedNames{"WakeSequence", WakeSequenceTemporary}),
    [](const testing::TestParamInfo<PlantedNames>& info) { return info.param.what; });

TEST(SyncNamed, EventCrossesProcesses)
{
    const std::string name = UniqueName("cross");
    // Both events exist before the fork, so the child's opens cannot come too early. They reset
    // automatically but stay signalled until waited for, so neither side has to be waiting when
    // the other sets one.
    const SyncHandle ready = CreateEvent(false, false, name + "-ready");
    const SyncHandle go = CreateEvent(false, false, name + "-go");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child opens the events by name instead of using the handles it inherited. Its wait
        // is limited to 10 seconds, so a lost signal fails the test instead of hanging it.
        SetEvent(OpenEvent(name + "-ready"));
        ::_exit(WaitForObject(OpenEvent(name + "-go"), 10000) == kWaitObject0 ? 0 : 1);
    }
    EXPECT_EQ(WaitForObject(ready, 10000), kWaitObject0);
    SetEvent(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SyncNamed, DefaultSecurityIsTheCreatorsEveryoneIsAll)
{
    const std::string mine = UniqueName("mine");
    const std::string all = UniqueName("all");
    // Both handles stay open in the parent, which keeps the objects in being while the child tries
    // to open them.
    const SyncHandle a = CreateMutex(false, mine);
    const SyncHandle b = CreateMutex(false, all, ObjectSecurity::Everyone);
    EXPECT_EQ(QueryObject(mine).mode, 0600u);
    EXPECT_EQ(QueryObject(all).mode, 0666u);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    const int result = InChild([&] {
        // The group is changed first, since the process may no longer do so once it has given up
        // root's user id.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 10;
        }
        // An open that succeeds is as much a failure here as one refused with another error.
        if (OpenMutex(mine) || Win32::GetLastError() != Win32::kErrorAccessDenied) {
            return 1;
        }
        return OpenMutex(all) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST(SyncMutex, RecursiveOwnershipAndNotOwner)
{
    const SyncHandle mutex = CreateMutex(true);
    // The create gave the thread a count of 1 and this wait makes it 2, so below two releases
    // succeed and a third is refused.
    EXPECT_EQ(WaitForObject(mutex, 0), kWaitObject0);
    std::thread other([&] {
        EXPECT_EQ(WaitForObject(mutex, 0), kWaitTimeout);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(Win32::GetLastError(), Win32::kErrorNotOwner);
    });
    other.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    // Another thread can take the mutex now that the count is back to 0. It releases it before
    // ending, so nothing is abandoned.
    std::thread taker([&] {
        EXPECT_EQ(WaitForObject(mutex, 0), kWaitObject0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    taker.join();
}

TEST(SyncMutex, ThreadThatEndsOwningAbandonsIt)
{
    const SyncHandle mutex = CreateMutex(false);
    std::thread owner([&] { ASSERT_EQ(WaitForObject(mutex, 0), kWaitObject0); });
    // The join makes sure that the owner has ended, still holding the mutex.
    owner.join();
    EXPECT_EQ(WaitForObject(mutex, kInfinite), kWaitAbandoned0);
    // Now ours, normally.
    EXPECT_EQ(WaitForObject(mutex, 0), kWaitObject0);
    // Taking the abandoned mutex set the count to 1 and the second wait raised it to 2, hence two
    // releases.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(SyncMutex, ProcessThatEndsOwningAbandonsTheNamedMutex)
{
    const std::string name = UniqueName("abandon");
    // Manual reset, because two waits below need it: the one for the child's signal and the one
    // for both objects.
    const SyncHandle ready = CreateEvent(true, false, name + "-ready");
    const SyncHandle mutex = CreateMutex(false, name);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The parent's mutex exists already, so asking for initial ownership has no effect here;
        // the wait on the next line is what takes it. The child then exits without releasing it.
        const SyncHandle own = CreateMutex(true, name);
        const bool owned = WaitForObject(own, 0) == kWaitObject0;
        SetEvent(OpenEvent(name + "-ready"));
        ::_exit(owned ? 0 : 1);
    }
    ASSERT_EQ(WaitForObject(ready, 10000), kWaitObject0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The mutex is at index 1 of the set, so the result is 128 + 1 = 129, even though the event at
    // index 0 was taken normally.
    EXPECT_EQ(WaitForObjects({ready, mutex}, true, 10000), kWaitAbandoned0 + 1);
}

TEST(SyncSemaphore, CountsAndRefusesPastItsMaximum)
{
    const SyncHandle semaphore = CreateSemaphore(1, 2);
    int32_t previous = -1;
    // The count goes from 1 to its maximum of 2 and the earlier value, 1, is handed back. The next
    // release would make 3 and is refused, so exactly two waits succeed afterwards.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorTooManyPosts);
    EXPECT_EQ(WaitForObject(semaphore, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(semaphore, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(semaphore, 0), kWaitTimeout);
    EXPECT_FALSE(CreateSemaphore(3, 2));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidParameter);
}

TEST(SyncWait, AnyGivesTheLowestSignalledIndexAndTakesOnlyIt)
{
    const SyncHandle a = CreateEvent(false, false);
    const SyncHandle b = CreateEvent(false, true);
    const SyncHandle c = CreateEvent(false, true);
    // The first event is not signalled, so index 1 is taken and index 2 left alone. The next wait
    // finds index 2, and the third finds nothing.
    EXPECT_EQ(WaitForObjects({a, b, c}, false, 0), 1u);
    EXPECT_EQ(WaitForObjects({a, b, c}, false, 0), 2u);
    EXPECT_EQ(WaitForObjects({a, b, c}, false, 0), kWaitTimeout);
}

TEST(SyncWait, AllTakesEveryObjectOrNone)
{
    const SyncHandle a = CreateEvent(false, true);
    const SyncHandle b = CreateSemaphore(0, 1);
    // The event is signalled but the semaphore's count is 0, so the set as a whole is not ready.
    EXPECT_EQ(WaitForObjects({a, b}, true, 0), kWaitTimeout);
    // Nothing was taken by the failed wait.
    EXPECT_EQ(WaitForObject(a, 0), kWaitObject0);
    SetEvent(a);
    ReleaseSemaphore(b, 1, nullptr);
    EXPECT_EQ(WaitForObjects({a, b}, true, 0), kWaitObject0);
    // The successful wait for all used up both the event and the single count, so neither can
    // satisfy a wait for any.
    EXPECT_EQ(WaitForObjects({a, b}, false, 0), kWaitTimeout);
}

TEST(SyncWait, RefusesBadHandleSets)
{
    // Manual reset, so the successful waits at the end do not use it up for each other.
    const SyncHandle a = CreateEvent(true, true);
    struct Case {
        std::vector<SyncHandle> handles;
        bool all;
        uint32_t error;
    };
    const std::vector<Case> cases = {
        {{}, false, Win32::kErrorInvalidParameter},
        {std::vector<SyncHandle>(65, a), false, Win32::kErrorInvalidParameter},
        {{a, a}, true, Win32::kErrorInvalidParameter},
        {{a, SyncHandle()}, false, Win32::kErrorInvalidHandle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitForObjects(c.handles, c.all, 0), kWaitFailed);
        EXPECT_EQ(Win32::GetLastError(), c.error);
    }
    // The limit of 64 is itself allowed, and so are repeats when waiting for any; the lowest
    // index, 0, is given.
    EXPECT_EQ(WaitForObjects(std::vector<SyncHandle>(64, a), false, 0), 0u);
    EXPECT_EQ(WaitForObjects({a, a}, false, 0), 0u);
}

}  // namespace
