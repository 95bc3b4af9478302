/*
 * Checks the URL splitter and the GUID helpers, mostly through tables of named cases that each run
 * as a test of their own. Outputs start with marker values, so the tables also fix what a failed
 * call leaves behind: the splitter empties its outputs, whereas the GUID parser keeps the old
 * value. The remaining tests cover null arguments, buffer sizes and the order in which GUIDs
 * compare.
 */
#include "upnp/sys/sSubGuid.h"
#include "upnp/sys/sSubUrl.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct UrlCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and made of
    // letters, digits and underscores only.
    const char* name;
    const wchar_t* url;
    bool split;
    std::wstring host;
    std::uint16_t port;
    std::wstring path;
    // Last and with a default equal to the real buffer size, so only the case about cutting has to
    // give it.
    std::uint32_t hostCapacity = 64;
};

class UrlSplit : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlSplit, GivesHostPortAndPath)
{
    const UrlCase& c = GetParam();
    // The markers differ from the empty texts and port 0 expected on failure, which shows that the
    // splitter clears its outputs.
    wchar_t host[64] = L"x";
    wchar_t path[64] = L"x";
    std::uint16_t port = 1;
    EXPECT_EQ(sSub_httpUrl2Name(c.url, host, c.hostCapacity, &port, path, 64), c.split);
    EXPECT_EQ(std::wstring(host), c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(std::wstring(path), c.path);
}

// The capacity of 5 leaves room for four characters and the NUL, hence "came". The failing cases
// lack either the "//" or a "/" after the host.
INSTANTIATE_TEST_SUITE_P(Urls, UrlSplit,
    ::testing::Values(UrlCase{"HostPortAndPath", L"http://192.168.1.2:49152/desc.xml", true,
                          L"192.168.1.2", 49152, L"/desc.xml"},
        UrlCase{"NoPortMeans80", L"http://192.168.1.2/upnp/desc.xml", true, L"192.168.1.2", 80,
            L"/upnp/desc.xml"},
        UrlCase{"NoSlashesFails", L"192.168.1.2:49152/desc.xml", false, L"", 0, L""},
        UrlCase{"EndingAfterTheHostFails", L"http://192.168.1.2:49152", false, L"", 0, L""},
        UrlCase{
            "HostIsCutToItsBuffer", L"http://camera.local:15740/", true, L"came", 15740, L"/", 5},
        UrlCase{"EmptyPortIsZero", L"http://h:/p", true, L"h", 0, L"/p"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(UrlSplitTest, MissingArgumentsFail)
{
    // The buffers may stay uninitialised because the arguments are refused before anything is
    // written.
    wchar_t host[8];
    wchar_t path[8];
    std::uint16_t port = 0;
    EXPECT_FALSE(sSub_httpUrl2Name(nullptr, host, 8, &port, path, 8));
    EXPECT_FALSE(sSub_httpUrl2Name(L"http://h/p", nullptr, 8, &port, path, 8));
    EXPECT_FALSE(sSub_httpUrl2Name(L"http://h/p", host, 8, nullptr, path, 8));
    EXPECT_FALSE(sSub_httpUrl2Name(L"http://h/p", host, 8, &port, path, 0));
}

// Its text is {12345678-9ABC-DEF0-0123-456789ABCDEF}: the first three fields print as numbers, the
// last eight bytes in their order.
const Guid kSample{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

struct GuidCase {
    const char* name;
    const wchar_t* text;
    bool parsed;
};

class UuidText : public ::testing::TestWithParam<GuidCase> { };

TEST_P(UuidText, IsReadOnlyWhenItIsAGuid)
{
    // The 7 must survive a failed parse, as the last branch checks.
    Guid guid{7, 7, 7, {}};
    EXPECT_EQ(uuidToGuidW(GetParam().text, &guid), GetParam().parsed);
    if (GetParam().parsed)
        EXPECT_EQ(compareGuid(&guid, &kSample), 0);
    else
        EXPECT_EQ(guid.data1, 7u);
}

// The prefix may be in any case and may be followed by braces or not. "ShortGuid" lacks one digit
// at the end, and "TrailingText" has a whole GUID followed by more, so the entire text must match.
INSTANTIATE_TEST_SUITE_P(Guids, UuidText,
    ::testing::Values(GuidCase{"Braced", L"{12345678-9ABC-DEF0-0123-456789ABCDEF}", true},
        GuidCase{"Bare", L"12345678-9abc-def0-0123-456789abcdef", true},
        GuidCase{"UuidPrefix", L"uuid:12345678-9ABC-DEF0-0123-456789ABCDEF", true},
        GuidCase{"UuidPrefixAnyCaseBraced", L"UUID:{12345678-9ABC-DEF0-0123-456789ABCDEF}", true},
        GuidCase{"GarbageUdn", L"uuid:not-a-guid", false},
        GuidCase{"ShortGuid", L"uuid:12345678-9ABC-DEF0-0123-456789ABCDE", false},
        GuidCase{"TrailingText", L"12345678-9ABC-DEF0-0123-456789ABCDEF-00", false},
        GuidCase{"Empty", L"", false}),
    [](const ::testing::TestParamInfo<GuidCase>& info) { return std::string(info.param.name); });

TEST(GuidTest, AnsiFormsParseLikeTheWideOnes)
{
    Guid guid;
    ASSERT_TRUE(uuidToGuidA("uuid:12345678-9ABC-DEF0-0123-456789ABCDEF", &guid));
    EXPECT_EQ(compareGuid(&guid, &kSample), 0);
    ASSERT_TRUE(stringToGuidA("{12345678-9ABC-DEF0-0123-456789ABCDEF}", &guid));
    // stringToGuidA takes the braced form but refuses the "uuid:" prefix that uuidToGuidA accepts.
    EXPECT_FALSE(stringToGuidA("uuid:12345678-9ABC-DEF0-0123-456789ABCDEF", &guid));
    EXPECT_FALSE(stringToGuidA(std::string(400, 'a').c_str(), &guid));
    EXPECT_FALSE(stringToGuidA(nullptr, &guid));
    EXPECT_FALSE(stringToGuidW(L"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr));
}

TEST(GuidTest, TextNeedsRoomForItsNul)
{
    wchar_t text[39];
    // The size is in bytes, not characters. The braced text has 38 characters, so 39 are needed
    // with the NUL.
    EXPECT_FALSE(guidToString(&kSample, text, 38 * sizeof(wchar_t)));
    ASSERT_TRUE(guidToString(&kSample, text, sizeof text));
    EXPECT_EQ(std::wstring(text), L"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    EXPECT_FALSE(guidToString(nullptr, text, sizeof text));
}

TEST(GuidTest, ComparisonIsBytewiseInMemoryOrder)
{
    const Guid zero{};
    // A null GUID compares as if it were all zeros, so it equals both the zero GUID and another
    // null.
    EXPECT_EQ(compareGuid(nullptr, &zero), 0);
    EXPECT_EQ(compareGuid(nullptr, nullptr), 0);
    EXPECT_EQ(compareGuid(&kSample, nullptr), 1);
    // data1 is little endian in memory: 0x00000001 begins with 01, 0x00000100 with 00.
    const Guid one{0x00000001, 0, 0, {}};
    const Guid bigger{0x00000100, 0, 0, {}};
    // The numerically smaller value is the greater one here, since its first byte 01 is compared
    // with 00.
    EXPECT_EQ(compareGuid(&one, &bigger), 1);
    EXPECT_EQ(compareGuid(&bigger, &one), -1);
    // data1 takes bytes 0 to 3, data2 4 and 5, data3 6 and 7, so byte 10 is the third of data4.
    EXPECT_EQ(guidBytes(kSample)[10], 0x45);
}

TEST(GuidTest, BackslashesAreReplaced)
{
    // An array and not a pointer to the literal, because the text is changed in place.
    wchar_t text[] = L"Global\\NORVA\\X";
    replaceBackslash(text, L'_');
    EXPECT_EQ(std::wstring(text), L"Global_NORVA_X");
    replaceBackslash(nullptr, L'_');
}

}  // namespace
