#include "platform/ProcessHeap.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <latch>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One frame of a 1280 x 720 scene.
constexpr std::size_t kFrameBytes = 1280 * 720 * 4;

// What the allocator's arenas hold from the system; blocks with pages of their own not counted.
std::size_t ArenaBytes()
{
    return mallinfo2().arena;
}

// Scenes rendering at the same time, each on a thread of its own that uses a frame and leaves a
// small block behind it (a queued log line, a message), above the frame in its arena.
class RenderThreads {
public:
    ~RenderThreads()
    {
        for (void* block : leftBehind_) {
            std::free(block);
        }
    }

    void RunFour()
    {
        // The four frames are in use at once, so that each thread takes an arena of its own.
        std::latch allInUse(4);
        std::vector<std::thread> threads;
        for (int scene = 0; scene < 4; ++scene) {
            threads.emplace_back([this, &allInUse] {
                auto* frame = static_cast<unsigned char*>(std::malloc(kFrameBytes));
                if (frame != nullptr) {
                    std::memset(frame, 0x5A, kFrameBytes);
                }
                {
                    const std::lock_guard lock(mutex_);
                    leftBehind_.push_back(std::malloc(64));
                }
                allInUse.arrive_and_wait();
                std::free(frame);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

private:
    std::mutex mutex_;
    std::vector<void*> leftBehind_;
};

TEST(ProcessHeapTest, FramesOfThreadsThatEndedAreGivenBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the process heap";
#endif
    ASSERT_TRUE(UseOwnPagesForLargeBlocks());
    RenderThreads threads;
    threads.RunFour();
    const std::size_t before = ArenaBytes();
    threads.RunFour();
    threads.RunFour();
    EXPECT_LT(ArenaBytes(), before + kFrameBytes);
}

}  // namespace
