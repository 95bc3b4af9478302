#include "quor/DynamicImageBuffer.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFrames = 6000;
constexpr int kReaders = 4;

// Every word of frame n holds n. A reader that sees two values in one frame saw a frame being
// written; one that sees a value go back saw a stale slot published.
struct ReaderResult {
    uint64_t framesRead = 0;
    uint64_t mixedFrames = 0;
    uint64_t backwards = 0;
};

// Frames read by all readers together, so that the writer goes on until some reader has had a
// turn (on a busy machine the readers may not run before the writer is through).
std::atomic<uint64_t> totalRead{0};

void Read(Quor::DynamicImageBuffer& pool, const std::atomic<bool>& done, ReaderResult& result)
{
    uint32_t last = 0;
    while (!done.load(std::memory_order_acquire)) {
        const ImageGeometry geometry = *pool.GetGeometry();
        const uint8_t* pixels = pool.ReadLock(geometry);
        if (pixels == nullptr) {
            std::this_thread::yield();
            continue;
        }
        uint32_t first = 0;
        std::memcpy(&first, pixels, 4);
        for (uint64_t offset = 4; offset < geometry.ByteSize(); offset += 4) {
            uint32_t word = 0;
            std::memcpy(&word, pixels + offset, 4);
            if (word != first) {
                ++result.mixedFrames;
                break;
            }
        }
        if (first < last) {
            ++result.backwards;
        }
        last = first;
        ++result.framesRead;
        totalRead.fetch_add(1, std::memory_order_relaxed);
        EXPECT_EQ(pool.Release(pixels), 0);
    }
}

TEST(DynamicImageBufferStressTest, OneWriterFourReadersNeverSeeAMixedOrFreedFrame)
{
    Quor::DynamicImageBuffer pool(ImageGeometry::Bgra(32, 24), false);
    std::atomic<bool> done{false};
    std::vector<ReaderResult> results(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back(Read, std::ref(pool), std::cref(done), std::ref(results[size_t(r)]));
    }

    totalRead = 0;
    uint32_t committed = 0;
    uint32_t frame = 1;
    const auto goOn = [&frame] {
        return frame <= kFrames
            || (totalRead.load(std::memory_order_relaxed) == 0 && frame <= 1000 * kFrames);
    };
    for (uint32_t attempt = 0; goOn(); ++attempt) {
        // The size switches now and then, so frames held by readers go stale underneath them.
        const ImageGeometry geometry
            = (frame / 1000) % 2 == 0 ? ImageGeometry::Bgra(32, 24) : ImageGeometry::Bgra(24, 40);
        uint8_t* pixels = pool.WriteLock(geometry);
        if (pixels == nullptr) {
            if (attempt % 8 == 0) {
                std::this_thread::yield();
            }
            ++frame;  // dropped, as a producer does
            continue;
        }
        for (uint64_t offset = 0; offset < geometry.ByteSize(); offset += 4) {
            std::memcpy(pixels + offset, &frame, 4);
        }
        ASSERT_EQ(pool.Release(pixels), 0);
        ++committed;
        ++frame;
    }
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers) {
        reader.join();
    }

    EXPECT_GT(committed, kFrames / 2);
    uint64_t read = 0;
    for (const ReaderResult& result : results) {
        EXPECT_EQ(result.mixedFrames, 0u);
        EXPECT_EQ(result.backwards, 0u);
        read += result.framesRead;
    }
    EXPECT_GT(read, 0u);
    EXPECT_LE(pool.SlotCount(), Quor::DynamicImageBuffer::kGrowthAllowance);
}

TEST(DynamicImageBufferStressTest, RawRingWithOneProducerAndConsumersOfTheNewest)
{
    Quor::DynamicImageBuffer ring(5);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            int32_t last = -1;
            while (!done.load(std::memory_order_acquire)) {
                const auto block = ring.ReadLockNewest(last);
                if (block.pixels == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                // Each block starts with its length and repeats its first byte up to it.
                uint32_t length = 0;
                std::memcpy(&length, block.pixels, 4);
                if (length > block.size) {
                    ++bad;
                } else {
                    for (uint32_t i = 5; i < length; ++i) {
                        if (block.pixels[i] != block.pixels[4]) {
                            ++bad;
                            break;
                        }
                    }
                }
                ring.Release(block.pixels);
            }
        });
    }
    for (uint32_t n = 0; n < kFrames; ++n) {
        const uint32_t length = 64 + (n * 37) % 4000;
        const auto block = ring.AcquireRaw(length);
        if (block.pixels == nullptr) {
            continue;
        }
        std::memcpy(block.pixels, &length, 4);
        std::memset(block.pixels + 4, int(n & 0xFF), length - 4);
        ASSERT_EQ(ring.Release(block.pixels), 0);
    }
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad.load(), 0u);
}

}  // namespace
