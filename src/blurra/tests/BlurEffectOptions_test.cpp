/*
 * Feeds option strings to BlurEffect::ParseOptions and checks what it prints to stderr and which
 * kernel size it keeps. No graph is created here, so parsing is tested apart from blurring. The
 * first suite covers how a string is split into items and how a bad item is reported without
 * losing the good ones. The second follows an accepted size on to blurKernel(), the size derived
 * from it for the blur. Both compare the whole captured text, so a changed word or an additional
 * line fails a case.
 */
#include "blurra/BlurEffect.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace Quor {
namespace {

struct OptionCase {
    const char* name;
    // No value stands for a null pointer, which a std::string could not express and which has a
    // message of its own.
    std::optional<std::string> options;
    // The exact stderr text, line ends included; empty when parsing must stay silent.
    std::string messages;
    int32_t kernelSize;
};

class BlurEffectOptionsTest : public testing::TestWithParam<OptionCase> { };

TEST_P(BlurEffectOptionsTest, ReportsEachBadItemAndKeepsTheRest)
{
    const OptionCase& c = GetParam();
    BlurEffect effect;
    // gtest allows one stderr capture at a time, so each capture has to be closed by
    // GetCapturedStderr before another starts.
    testing::internal::CaptureStderr();
    effect.ParseOptions(c.options ? c.options->c_str() : nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(effect.kernelSize(), c.kernelSize);
}

// Items are split at commas, and the text before the first '=' is the key. In
// "kernelSize=41,,size=7" the first item sets 41, the empty one lacks '=', and the last has an
// unknown key, so two messages appear and 41 stays. Numbers follow std::stoi: leading space, a
// plus sign and trailing text pass, while 2147483648, one above the int32_t maximum, throws and
// leaves the earlier 41.
INSTANTIATE_TEST_SUITE_P(Options, BlurEffectOptionsTest,
    testing::Values(OptionCase{"ServiceOptions", "kernelSize=41", "", 41},
        OptionCase{"Null", std::nullopt, "Option string is null\n", 0},
        OptionCase{"Empty", "", "", 0},
        OptionCase{"OtherKey", "kernelSize=41,sigma=3", "Invalid option string key: sigma=3\n", 41},
        OptionCase{
            "KeyIsCaseSensitive", "KernelSize=41", "Invalid option string key: KernelSize=41\n", 0},
        OptionCase{"ValueKeepsFurtherEquals", "a=b=c", "Invalid option string key: a=b=c\n", 0},
        OptionCase{"EmptyItemAndOtherKey", "kernelSize=41,,size=7",
            "Invalid option string format, missing '=': \n"
            "Invalid option string key: size=7\n",
            41},
        OptionCase{
            "KeyAlone", "kernelSize", "Invalid option string format, missing '=': kernelSize\n", 0},
        OptionCase{"TrailingComma", "kernelSize=41,", "", 41},
        OptionCase{
            "LeadingComma", ",kernelSize=41", "Invalid option string format, missing '=': \n", 41},
        OptionCase{"ZeroKeepsEarlierValue", "kernelSize=41,kernelSize=0",
            "Invalid option string value: kernelSize=0\n", 41},
        OptionCase{"LaterItemOverrides", "kernelSize=3,kernelSize=9", "", 9},
        OptionCase{"WhiteSpaceAndTrailingText", "kernelSize= 21px", "", 21},
        OptionCase{"PlusSign", "kernelSize=+7", "", 7},
        OptionCase{"NoDigits", "kernelSize=abc",
            "Exception: invalid stoi argument\nInvalid option string value: kernelSize=abc\n", 0},
        OptionCase{"EmptyValue", "kernelSize=",
            "Exception: invalid stoi argument\nInvalid option string value: kernelSize=\n", 0},
        OptionCase{"OutOfRange", "kernelSize=41,kernelSize=2147483648",
            "Exception: stoi argument out of range\n"
            "Invalid option string value: kernelSize=2147483648\n",
            41}),
    [](const auto& info) { return std::string(info.param.name); });

struct KernelCase {
    const char* name;
    const char* options;
    std::string messages;
    // The number as it was given, with its sign and without the limit; only blurKernel() is
    // adjusted.
    int32_t kernelSize;
    // What the blur uses: odd, positive, at most 255.
    int blurKernel;
};

class BlurEffectKernelTest : public testing::TestWithParam<KernelCase> { };

TEST_P(BlurEffectKernelTest, AnySizeButZeroIsTakenAndBlursWithASoundKernel)
{
    const KernelCase& c = GetParam();
    BlurEffect effect;
    testing::internal::CaptureStderr();
    effect.ParseOptions(c.options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(effect.kernelSize(), c.kernelSize);
    EXPECT_EQ(effect.blurKernel(), c.blurKernel);
}

// The blur takes the magnitude, raises an even one to the next odd number and stops at 255: -2
// becomes 2, then 3, and 254 becomes 255. INT32_MIN has no positive counterpart in int32_t, so its
// magnitude needs care. The limit is reported after the last item has been read, which is why
// 99999 followed by 7 prints nothing.
INSTANTIATE_TEST_SUITE_P(Kernels, BlurEffectKernelTest,
    testing::Values(KernelCase{"NeverSet", "", "", 0, 1},
        KernelCase{"ServiceSize", "kernelSize=41", "", 41, 41},
        KernelCase{"EvenRoundsUp", "kernelSize=40", "", 40, 41},
        KernelCase{"NegativeTakesItsMagnitude", "kernelSize=-41", "", -41, 41},
        KernelCase{"NegativeEven", "kernelSize=-2", "", -2, 3},
        KernelCase{"One", "kernelSize=1", "", 1, 1},
        KernelCase{"LargestKept", "kernelSize=255", "", 255, 255},
        KernelCase{"EvenBelowTheLargest", "kernelSize=254", "", 254, 255},
        KernelCase{"JustAboveTheLargest", "kernelSize=256",
            "Kernel size limited to 255: kernelSize=256\n", 256, 255},
        KernelCase{"Huge", "kernelSize=99999", "Kernel size limited to 255: kernelSize=99999\n",
            99999, 255},
        KernelCase{"MostNegative", "kernelSize=-2147483648",
            "Kernel size limited to 255: kernelSize=-2147483648\n", INT32_MIN, 255},
        KernelCase{"OneLineForTheLastValueOnly", "kernelSize=99999,kernelSize=7", "", 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quor
