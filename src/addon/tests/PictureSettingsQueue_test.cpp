/*
 * Checks a queue that holds at most one waiting entry per scene. Record overwrites the values of a
 * scene that already waits without moving it, and TakeOldest removes the longest-waiting scene or
 * gives nullopt.
 */
#include "addon/objects/PictureSettingsQueue.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureSettingsQueueTest, TheNewestValuesOfAScenePendOnce)
{
    PictureSettingsQueue queue;
    for (int32_t value = 0; value < 10; ++value) {
        // The last round records 9, 10, 11 and 12, hence brightness 9 and hue 12 below.
        queue.Record({1, value, value + 1, value + 2, value + 3});
    }
    const std::optional<PictureSettings> taken = queue.TakeOldest();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->sceneId, 1);
    EXPECT_EQ(taken->brightness, 9);
    EXPECT_EQ(taken->hue, 12);
    EXPECT_FALSE(queue.TakeOldest().has_value());
}

TEST(PictureSettingsQueueTest, ScenesLeaveInTheOrderTheyFirstPended)
{
    PictureSettingsQueue queue;
    queue.Record({1, 10, 0, 0, 0});
    queue.Record({2, 20, 0, 0, 0});
    // Scene 1 keeps its place ahead of scene 2, but 11 replaces 10.
    queue.Record({1, 11, 0, 0, 0});
    const std::optional<PictureSettings> first = queue.TakeOldest();
    const std::optional<PictureSettings> second = queue.TakeOldest();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sceneId, 1);
    EXPECT_EQ(first->brightness, 11);
    EXPECT_EQ(second->sceneId, 2);
    EXPECT_EQ(second->brightness, 20);
    // Once taken, a scene can wait again.
    queue.Record({1, 12, 0, 0, 0});
    EXPECT_EQ(queue.TakeOldest()->brightness, 12);
}

}  // namespace
