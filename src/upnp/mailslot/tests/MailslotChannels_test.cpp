/*
 * Sends real messages through mailslot channels and checks what receivers, senders, the shared
 * semaphore and the header dump report. Most channel tests start a receiver, then a sender, as a
 * sender can only open what a receiver has created. The tests with an observation thread record
 * its calls in Owner and end the receiver before they compare the lists, so the comparison needs
 * no lock.
 */
#include "common/wsupport/WaitEvent.h"
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "upnp/log/dbgOut.h"
#include "upnp/mailslot/caCMlSlotRecvTH.h"
#include "upnp/mailslot/caCMlSlotSendEx.h"
#include "upnp/mailslot/caCSemaphore.h"
#include "upnp/mailslot/dumpComHeader.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps parallel runs on separate channels.
std::wstring channelName(const char* what)
{
    return Utf8ToWide(std::string("Global\\oxw-test-") + what + "-" + std::to_string(::getpid()));
}

// The first 8 bytes hold the size and the kind, the rest is 0xA5. With a size below 8 the header
// is cut, so the copy stays within the vector.
std::vector<std::uint8_t> message(std::uint32_t kind, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, 0xA5);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(size), kind};
    std::memcpy(bytes.data(), header, std::min(size, sizeof header));
    return bytes;
}

// What the owner's notification function saw, and whether it takes each message.
struct Owner {
    caCMlSlotRecvTH receiver;
    std::mutex mutex;
    std::vector<std::uint32_t> sizes;
    std::vector<std::vector<std::uint8_t>> taken;
    int skipFirst = 0;
    std::size_t expected = 0;
    WaitEvent done{true};
};

// Runs on the receiver's thread, so the lists are filled under the lock.
std::uint32_t onMessage(std::uint32_t size, void* user)
{
    auto* owner = static_cast<Owner*>(user);
    std::lock_guard<std::mutex> lock(owner->mutex);
    owner->sizes.push_back(size);
    // Returning without Recv leaves the message in the slot, which makes the thread call again.
    if (owner->skipFirst > 0) {
        --owner->skipFirst;
        return 0;
    }
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t count = 0;
    // A time-out of 0 is enough, because the thread's look at the size has set the message event
    // again.
    EXPECT_EQ(owner->receiver.Recv(bytes.data(), size, &count, 0), upnp::kResultOk);
    EXPECT_EQ(count, size);
    owner->taken.push_back(bytes);
    // Wakes the test only when the last expected message is stored.
    if (owner->taken.size() == owner->expected) {
        owner->done.set();
    }
    return 0;
}

TEST(MailslotChannelTest, ThreeMessagesAreThreeCallsInOrder)
{
    const std::wstring name = channelName("three");
    Owner owner;
    owner.expected = 3;
    ASSERT_EQ(owner.receiver.Start_Recv(name, &onMessage, &owner), upnp::kResultOk);
    caCMlSlotSend sender;
    ASSERT_EQ(sender.Start_Send(name), upnp::kResultOk);
    const std::vector<std::vector<std::uint8_t>> sent
        = {message(0x2000010, 272), message(0x2000011, 8), message(0x2000012, 1000)};
    for (const auto& bytes : sent) {
        std::uint32_t written = 0;
        ASSERT_EQ(sender.Send(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written),
            upnp::kResultOk);
        EXPECT_EQ(written, bytes.size());
    }
    ASSERT_EQ(waitForEvent(owner.done, 10000), 0u);
    EXPECT_EQ(owner.receiver.End_Recv(), upnp::kResultOk);
    // Exactly one call for each message, even if several sends were covered by one setting of the
    // event.
    EXPECT_EQ(owner.sizes, (std::vector<std::uint32_t>{272, 8, 1000}));
    EXPECT_EQ(owner.taken, sent);
}

TEST(MailslotChannelTest, AnUnreadMessageIsNotifiedAgainWithItsSize)
{
    const std::wstring name = channelName("unread");
    Owner owner;
    owner.expected = 1;
    // Two calls pass without a read and the third takes the message, hence 40 three times.
    owner.skipFirst = 2;
    ASSERT_EQ(owner.receiver.Start_Recv(name, &onMessage, &owner), upnp::kResultOk);
    caCMlSlotSend sender;
    ASSERT_EQ(sender.Start_Send(name), upnp::kResultOk);
    const auto bytes = message(0x3000010, 40);
    ASSERT_EQ(sender.Send(bytes.data(), 40, nullptr), upnp::kResultOk);
    ASSERT_EQ(waitForEvent(owner.done, 10000), 0u);
    EXPECT_EQ(owner.receiver.End_Recv(), upnp::kResultOk);
    EXPECT_EQ(owner.sizes, (std::vector<std::uint32_t>{40, 40, 40}));
    EXPECT_EQ(owner.taken.front(), bytes);
}

TEST(MailslotChannelTest, EndRecvWakesAThreadThatWaitsForAMessage)
{
    Owner owner;
    ASSERT_EQ(owner.receiver.Start_Recv(channelName("idle"), &onMessage, &owner), upnp::kResultOk);
    // The thread sits in its wait without a time-out; the cancel event ends it in time.
    EXPECT_EQ(owner.receiver.End_Recv(), upnp::kResultOk);
    EXPECT_TRUE(owner.sizes.empty());
    // The name is free again after End_Recv, and the null function keeps onMessage and its owner.
    EXPECT_EQ(owner.receiver.Start_Recv(channelName("idle"), nullptr, nullptr), upnp::kResultOk);
    EXPECT_EQ(owner.receiver.End_Recv(), upnp::kResultOk);
}

TEST(MailslotChannelTest, RecvAnswersEveryWayAWaitEnds)
{
    const std::wstring name = channelName("recv");
    caCMlSlotRecv receiver;
    std::uint8_t buffer[64] = {};
    std::uint32_t count = 0;
    // System error 6 is the invalid handle: nothing has been started yet.
    EXPECT_EQ(receiver.Recv(buffer, 64, &count, 0), upnp::systemResult(6));
    ASSERT_EQ(receiver.Start_Recv(name), upnp::kResultOk);
    EXPECT_EQ(receiver.Recv(buffer, 64, &count, 0), upnp::kResultTimeout);
    // The cancel event stays set until a Recv uses it up, so cancelling ahead of the call works
    // too.
    ASSERT_EQ(receiver.cancelRecv(), upnp::kResultOk);
    EXPECT_EQ(receiver.Recv(buffer, 64, &count, 0), upnp::kResultCancelled);

    // The event set with no message: one empty wake-up.
    Sync::SyncHandle event = Sync::OpenEvent(ObjectName(name + L"-EVT"));
    ASSERT_TRUE(event);
    Sync::SetEvent(event);
    EXPECT_EQ(receiver.Recv(buffer, 64, &count, 0), upnp::kResultFailed);

    caCMlSlotSend sender;
    ASSERT_EQ(sender.Start_Send(name), upnp::kResultOk);
    const auto bytes = message(0x1000001, 20);
    ASSERT_EQ(sender.Send(bytes.data(), 20, nullptr), upnp::kResultOk);
    count = 0;
    // One byte short: nothing is read, count gets 20 and the message stays for the calls below.
    EXPECT_EQ(receiver.Recv(buffer, 19, &count, 0), upnp::kResultBufferTooSmall);
    EXPECT_EQ(count, 20u);
    // Neither a buffer nor count is given, so there is nowhere to put an answer; the message is
    // still kept.
    EXPECT_EQ(receiver.Recv(nullptr, 0, nullptr, 0), upnp::kResultInvalidArg);
    count = 0;
    ASSERT_EQ(receiver.Recv(buffer, 20, &count, 0), upnp::kResultOk);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 20), bytes);
    // The only message was read, so the event was not set again and the wait runs out.
    EXPECT_EQ(receiver.Recv(buffer, 64, &count, 0), upnp::kResultTimeout);

    // An empty message is dropped, not reported again and again; the next one still comes.
    ASSERT_EQ(sender.Send(nullptr, 0, nullptr), upnp::kResultOk);
    ASSERT_EQ(sender.Send(bytes.data(), 20, nullptr), upnp::kResultOk);
    // Two sends set the event only once. The first Recv drops the empty message, sees one more in
    // the slot and sets the event, so the second Recv reports the 20 bytes.
    EXPECT_EQ(receiver.Recv(nullptr, 0, &count, 0), upnp::kResultFailed);
    EXPECT_EQ(receiver.Recv(nullptr, 0, &count, 0), upnp::kResultBufferTooSmall);
    EXPECT_EQ(count, 20u);
}

TEST(MailslotChannelTest, SecondReceiverAndEarlySenderGetSystemErrors)
{
    const std::wstring name = channelName("twice");
    caCMlSlotSend early;
    // System error 2, file not found, is carried in the low bits: no receiver owns the name yet.
    EXPECT_EQ(early.Start_Send(name), 0x400002u);
    EXPECT_EQ(early.Start_Send(static_cast<const char*>(nullptr)), upnp::kResultInvalidArg);
    caCMlSlotRecv first;
    ASSERT_EQ(first.Start_Recv(name), upnp::kResultOk);
    caCMlSlotRecv second;
    // 0xB7 is 183, already exists: the first receiver still owns the slot.
    EXPECT_EQ(second.Start_Recv(name), 0x4000B7u);
    caCMlSlotSendEx sender;
    ASSERT_EQ(sender.Start_Send(WideToUtf8(name).c_str()), upnp::kResultOk);
    std::uint8_t* buffer = sender.allocBuf(12);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(sender.getBuf(), buffer);
    // Size 0 only frees: the 12-byte buffer is gone and the size goes back to 0.
    EXPECT_EQ(sender.allocBuf(0), nullptr);
    EXPECT_EQ(sender.getBufSize(), 0u);
    first.End_Recv();
    const auto bytes = message(1, 8);
    // The sender still holds its handles, but the slot's owner has ended, so the send must report
    // an error.
    EXPECT_NE(sender.Send(bytes.data(), 8, nullptr), upnp::kResultOk);
}

// One pipe tells the parent that the child holds the semaphore, the other tells the child to let
// go, so the order does not depend on timing.
TEST(SemaphoreTest, HeldByAnotherProcessWaitZeroTimesOut)
{
    const std::wstring name = channelName("exclusion");
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        caCSemaphore held;
        bool taken = held.open(name) == 0 && held.wait(0) == 0;
        char mark = taken ? 'y' : 'n';
        (void)!write(ready[1], &mark, 1);
        (void)!read(go[0], &mark, 1);
        held.release();
        // _exit leaves the child without running the test program's own shutdown in the copied
        // process.
        _exit(taken ? 0 : 1);
    }
    char mark = 0;
    // Blocks until the child has reported, so the semaphore exists before the parent opens it.
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'y');
    caCSemaphore semaphore;
    ASSERT_EQ(semaphore.open(name), upnp::kResultOk);
    // 0x102 is 258, the wait time-out, carried as a system result.
    EXPECT_EQ(semaphore.wait(0), 0x400102u);
    ASSERT_EQ(write(go[1], &mark, 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    // The child has released and exited, so the one place is free again.
    EXPECT_EQ(semaphore.wait(10000), upnp::kResultOk);
    EXPECT_EQ(semaphore.release(), upnp::kResultOk);
    // The count is back at its maximum of 1, so a second release fails with error 298, too many
    // posts.
    EXPECT_EQ(semaphore.release(), upnp::systemResult(298));
    semaphore.close();
    EXPECT_EQ(semaphore.wait(0), upnp::systemResult(6));
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

TEST(ComHeaderDumpTest, WritesEachLineTwiceAndReadsNoFieldBeyondTheBytes)
{
    const std::wstring target = L"\\\\.\\mailslot\\" + channelName("dump");
    // A mailslot stands in as the debug target, so each debug line arrives as one message.
    auto viewer = Mailslot::Create(ObjectName(target), 0, 0);
    ASSERT_NE(viewer, nullptr);
    dbgSetTarget(target);
    const auto bytes = message(0x2000010, 272);
    dumpComHeader("onRecv", bytes.data(), 272, 272);
    // 6 bytes cover the size field but only half of the kind, so the kind must be 0 while the size
    // is still 272.
    dumpComHeader("onRecv", bytes.data(), 6, 272);
    dbgSetTarget(L"");
    std::vector<std::string> lines;
    std::vector<std::uint8_t> line;
    while (viewer->Read(line))
        lines.emplace_back(reinterpret_cast<const char*>(line.data()));
    // Two dumps of three lines, each written twice, make 12. The second dump starts at index 6.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], ">>> onRecv |  read=272 size=272\n");
    EXPECT_EQ(lines[1], "onRecv |  read=272 size=272\n");
    EXPECT_EQ(lines[2], ">>> onRecv |  dwComSize ---> 272\n");
    EXPECT_EQ(lines[5], "onRecv |  deComKind ---> 0x02000010\n");
    EXPECT_EQ(lines[9], "onRecv |  dwComSize ---> 272\n");
    EXPECT_EQ(lines[11], "onRecv |  deComKind ---> 0x00000000\n");
}

}  // namespace
