/*
 * Tests that a thread's message queue runs posted work on that thread and that a wait can end for
 * a handle or for a message. The thread that asks for its queue is the one that waits and
 * dispatches, while other threads post or set events.
 */
#include "platform/sync/MessageQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Sync;

namespace {

TEST(MessageQueue, PostedWorkRunsOnTheOwningThreadInOrder)
{
    const std::shared_ptr<MessageQueue> queue = MessageQueue::ForCurrentThread();
    const std::thread::id self = std::this_thread::get_id();
    std::vector<int> seen;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue->Post([&seen, self, i] {
                EXPECT_EQ(std::this_thread::get_id(), self);
                seen.push_back(i);
            }));
        }
    });
    // Joined first, so that all three posts are queued and a single Dispatch must report 3.
    poster.join();
    EXPECT_EQ(MsgWaitForMultipleObjects({}, kInfinite), 0u);
    EXPECT_EQ(queue->Dispatch(), 3u);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(MsgWaitForMultipleObjects({}, 0), kWaitTimeout);
}

TEST(MessageQueue, HandlesComeBeforeTheQueueAndAMessageIsIndexAfterThem)
{
    const std::shared_ptr<MessageQueue> queue = MessageQueue::ForCurrentThread();
    const SyncHandle first = CreateEvent(true, false);
    const SyncHandle second = CreateEvent(true, false);
    queue->Post([] {});
    // With two handles, 2 stands for the queue; a signalled handle then wins with its own index,
    // 1.
    EXPECT_EQ(MsgWaitForMultipleObjects({first, second}, 0), 2u);
    SetEvent(second);
    EXPECT_EQ(MsgWaitForMultipleObjects({first, second}, 0), 1u);
    // The message and the second event are cleared, so that the last wait can end just through the
    // first event, giving 0.
    queue->Dispatch();
    ResetEvent(second);
    std::thread setter([&] { SetEvent(first); });
    EXPECT_EQ(MsgWaitForMultipleObjects({first, second}, kInfinite), 0u);
    setter.join();
}

TEST(MessageQueue, AWaitingThreadWakesForAPost)
{
    std::shared_ptr<MessageQueue> target;
    const SyncHandle ready = CreateEvent(true, false);
    uint32_t result = 0;
    bool ran = false;
    std::thread owner([&] {
        target = MessageQueue::ForCurrentThread();
        SetEvent(ready);
        result = MsgWaitForMultipleObjects({}, kInfinite);
        target->Dispatch();
    });
    // The owner sets the event after storing its queue, so target may be read from here on.
    WaitForObject(ready, kInfinite);
    target->Post([&ran] { ran = true; });
    owner.join();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(ran);
}

TEST(MessageQueue, PostsToAnEndedThreadFail)
{
    std::shared_ptr<MessageQueue> ended;
    // The join ends the thread, while the shared pointer keeps its queue object for the Post
    // below.
    std::thread([&] { ended = MessageQueue::ForCurrentThread(); }).join();
    EXPECT_FALSE(ended->Post([] {}));
}

}  // namespace
