/*
 * Checks the conversions between plain numbers and the enum values of the settings message, in
 * both directions. Going in, a number without a match gives nullopt for some settings and a fixed
 * fallback for others. Coming out, an unset value likewise reads as nullopt, nullptr or a number,
 * depending on the setting. The cases pin down which setting behaves in which way.
 */
#include "addon/global/GlobalSettingsTables.h"

#include <gtest/gtest.h>

namespace {

namespace gs = global_settings;
using Settings = gs::Settings;

TEST(GlobalSettingsTablesTest, SettersMapJavaScriptValues)
{
    struct SizeCase {
        int width, height;
        Settings::StreamSize stored;
    };
    // Width and height must match as a pair and in order: 360x640 is CUSTOM although 640x360 is a
    // preset.
    for (const SizeCase& c : {SizeCase{640, 360, Settings::W640_H360},
             SizeCase{1280, 720, Settings::W1280_H720}, SizeCase{1920, 1080, Settings::W1920_H1080},
             SizeCase{800, 600, Settings::CUSTOM}, SizeCase{360, 640, Settings::CUSTOM}}) {
        EXPECT_EQ(gs::StreamSizeFor(c.width, c.height), c.stored) << c.width << "x" << c.height;
    }
    EXPECT_EQ(gs::StreamFpsFor(30), Settings::FPS_30);
    EXPECT_EQ(gs::StreamFpsFor(60), Settings::FPS_60);
    // A rate outside the table gives nullopt, which cannot be mistaken for a stored value.
    EXPECT_EQ(gs::StreamFpsFor(25), std::nullopt);
    EXPECT_EQ(gs::PreviewFpsFor(10), Settings::PREVIEW_FPS_10);
    EXPECT_EQ(gs::PreviewFpsFor(20), Settings::PREVIEW_FPS_20);
    EXPECT_EQ(gs::PreviewFpsFor(30), Settings::PREVIEW_FPS_30);
    EXPECT_EQ(gs::PreviewFpsFor(15), std::nullopt);
    EXPECT_EQ(gs::PreviewScaleFactorFor(25), Settings::PREVIEW_SCALE_FACTOR_25);
    EXPECT_EQ(gs::PreviewScaleFactorFor(50), Settings::PREVIEW_SCALE_FACTOR_50);
    // The scale factor has no nullopt result: 30 is neither 25 nor 50 and becomes 100.
    EXPECT_EQ(gs::PreviewScaleFactorFor(30), Settings::PREVIEW_SCALE_FACTOR_100);
    EXPECT_EQ(gs::TransitionTypeFor(1), Settings::CROSS_FADE);
    EXPECT_EQ(gs::TransitionTypeFor(2), Settings::DIRECT);
    EXPECT_EQ(gs::OptimizationModeFor(1), Settings::FRAME_RATE);
    EXPECT_EQ(gs::OptimizationModeFor(0), Settings::PICTURE_QUALITY);
    EXPECT_EQ(gs::SourceResolutionFor(0), Settings::ALWAYS_USE_LOW_RES);
    EXPECT_EQ(gs::SourceResolutionFor(1), Settings::USE_LOW_RES_FOR_WIFI);
    EXPECT_EQ(gs::SourceResolutionFor(2), Settings::NEVER_USE_LOW_RES);
    // A number outside 0 to 2 lands on the same value as 1.
    EXPECT_EQ(gs::SourceResolutionFor(7), Settings::USE_LOW_RES_FOR_WIFI);
    EXPECT_EQ(gs::LanguageFor(0), Settings::DE);
    EXPECT_EQ(gs::LanguageFor(10), Settings::ZH);
    // 0 and 10 are accepted; one step beyond either end, 11 and -1, falls back to EN.
    EXPECT_EQ(gs::LanguageFor(11), Settings::EN);
    EXPECT_EQ(gs::LanguageFor(-1), Settings::EN);
}

TEST(GlobalSettingsTablesTest, GettersReportStoredValuesOrNothing)
{
    Settings settings;
    // A new message has no size set, which must read as nothing rather than as 0x0.
    EXPECT_EQ(gs::StreamDimensionsOf(settings), std::nullopt);
    settings.set_stream_size(Settings::W1920_H1080);
    // Fatal on failure, since the next check dereferences the optional.
    ASSERT_TRUE(gs::StreamDimensionsOf(settings));
    EXPECT_EQ(gs::StreamDimensionsOf(settings)->width, 1920);
    // With CUSTOM the dimensions come from the two custom fields instead of from the enum value.
    settings.set_stream_size(Settings::CUSTOM);
    settings.set_custom_stream_width(800);
    settings.set_custom_stream_height(600);
    EXPECT_EQ(gs::StreamDimensionsOf(settings)->height, 600);
    EXPECT_EQ(gs::StreamFpsOf(Settings::FPS_60), 60);
    EXPECT_EQ(gs::StreamFpsOf(Settings::FPS_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(gs::PreviewFpsOf(Settings::PREVIEW_FPS_20), 20);
    // Unlike the stream rate above, an unset preview rate reads as 0, not as nullopt.
    EXPECT_EQ(gs::PreviewFpsOf(Settings::PREVIEW_FPS_UNSPECIFIED), 0);
    EXPECT_STREQ(gs::TransitionTypeNameOf(Settings::CROSS_FADE), "CrossFade");
    // A missing name is a null pointer, so the pointer itself is compared; EXPECT_STREQ compares
    // the characters of the names that exist.
    EXPECT_EQ(gs::TransitionTypeNameOf(Settings::STREAM_TRANSITION_TYPE_UNSPECIFIED), nullptr);
    EXPECT_STREQ(gs::OptimizationModeNameOf(Settings::PICTURE_QUALITY), "PictureQuality");
    EXPECT_STREQ(gs::SourceResolutionNameOf(Settings::USE_LOW_RES_FOR_WIFI), "UseLowResForWiFi");
    EXPECT_EQ(gs::SourceResolutionNameOf(Settings::SOURCE_RESOLUTION_UNSPECIFIED), nullptr);
    EXPECT_STREQ(gs::LogLevelNameOf(Settings::LOG_LEVEL_NONE), "None");
    EXPECT_STREQ(gs::LogLevelNameOf(Settings::LOG_LEVEL_DEBUG), "Debug");
    EXPECT_EQ(gs::LogLevelNameOf(static_cast<Settings::LogLevel>(9)), nullptr);
    EXPECT_EQ(gs::LanguageOf(Settings::ZH), 10);
    // A language without a match reads as 1, so callers get a number in this case too.
    EXPECT_EQ(gs::LanguageOf(static_cast<Settings::Language>(42)), 1);
}

}  // namespace
