/*
 * Checks the path of the settings from the registry key through wsSettingsService to its getters,
 * and then the process-wide functions that reach a service, a log and a stop callback through
 * wsServerLinks. Some tests call the steps of the settings thread directly, which needs no
 * waiting; others start the thread and poll until a change shows. The settings tests work in a
 * TempRoot. The current server is shared by the whole process, so a test that sets it also clears
 * it before its local objects go away.
 */
#include "platform/TerminalSessions.h"
#include "platform/registry/Registry.h"
#include "platform/tests/TempRoot.h"
#include "upnp/log/mfMAPFILE_OBJ.h"
#include "upnp/settings/wsCurrentServer.h"
#include "upnp/settings/wsSettingsService.h"
#include "upnp/sys/sSubNT.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::wstring_view kTargetId = L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}";

// The five numeric settings as one value, in the order used by the braces below: ping, search,
// protocol, accept, anonymous.
struct Numbers {
    std::uint32_t pin = 0, search = 0, protocol = 0, accept = 0, anonymous = 0;
    bool operator==(const Numbers&) const = default;
};

Numbers numbersOf(wsSettingsService& service)
{
    Numbers n;
    EXPECT_EQ(service.getRegValue4PinInterval(&n.pin), 0u);
    EXPECT_EQ(service.getRegValue4SearchInterval(&n.search), 0u);
    EXPECT_EQ(service.getRegValue4ProtocolVer(&n.protocol), 0u);
    EXPECT_EQ(service.getRegValue4AcceptMax(&n.accept), 0u);
    EXPECT_EQ(service.getRegValue4EnableAnonymousConnection(&n.anonymous), 0u);
    return n;
}

// The size counts the terminating NUL, so one character is taken off; a size of 0 must not wrap
// around to a huge length.
std::wstring searchTypeOf(wsSettingsService& service)
{
    wchar_t text[kSettingTextChars];
    std::uint32_t size = 0;
    EXPECT_EQ(service.getRegValue4SearchType(text, kSettingTextChars, &size), 0u);
    return std::wstring(text, size > 0 ? size - 1 : 0);
}

// Asks for the count with no buffer first, then fetches the list. The first call may succeed
// outright, as it does for an empty list. The question marks make characters that the getter left
// unwritten visible in a comparison.
std::wstring targetsOf(wsSettingsService& service)
{
    std::uint32_t count = 0;
    const upnp::DetectorResult asked = service.getRegValue4KELTargetID(nullptr, 0, &count);
    EXPECT_TRUE(asked == upnp::kResultOk || asked == upnp::kResultBufferTooSmall);
    std::wstring list(count, L'?');
    EXPECT_EQ(service.getRegValue4KELTargetID(list.data(), count, &count), 0u);
    return list;
}

// Waits for the settings thread to make a change that a test caused; not a measure of speed.
bool eventually(const std::function<bool()>& condition)
{
    // Gives up after 1000 rounds of 10 ms, about 10 seconds.
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void setNumber(const wchar_t* name, std::uint32_t value)
{
    ASSERT_TRUE(Registry::SetValue(
        RegistryHive::LocalMachine, kSettingsKey, name, RegistryValue::FromDword(value)));
}

struct RegistryCase {
    const char* name;
    // Runs inside the test, after the temporary root and the key exist. The parameters themselves
    // are built before that, so they must not touch the registry.
    std::function<void()> store;
    Numbers expected;
    std::wstring searchType;
    std::wstring targets;
};

class SettingsFromTheKey : public ::testing::TestWithParam<RegistryCase> { };

// Runs the thread's init and read steps on the test's own thread, so the result is there at once,
// without polling.
TEST_P(SettingsFromTheKey, AreReadWithTheirDefaultsAndBounds)
{
    TempRoot root;
    // The defaults belong to a key without values; with no key at all the settings stay zero, as a
    // later test shows.
    ASSERT_TRUE(Registry::CreateKey(RegistryHive::LocalMachine, kSettingsKey));
    GetParam().store();
    wsSettingsService service;
    ASSERT_TRUE(service.observeRegThread_init());
    cREG key;
    WirelessSettings settings;
    ASSERT_EQ(service.observeRegThread_readSettings(key, settings), 0u);
    EXPECT_EQ(settings.PinInterval, GetParam().expected.pin);
    EXPECT_EQ(settings.SearchInterval, GetParam().expected.search);
    EXPECT_EQ(settings.ProtocolVer, GetParam().expected.protocol);
    EXPECT_EQ(settings.AcceptMax, GetParam().expected.accept);
    EXPECT_EQ(settings.EnableAnonymousConnection, GetParam().expected.anonymous);
    EXPECT_EQ(settings.SearchType, GetParam().searchType);
    EXPECT_EQ(settings.KELTargetID, GetParam().targets);
}

const std::wstring kDefaultType = kDefaultSearchType;

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFromTheKey,
    ::testing::Values(RegistryCase{"EmptyKeyGivesTheDefaults", [] {}, {5000, 20000, 0x10000, 1, 0},
                          kDefaultType, std::wstring(2, L'\0')},
        RegistryCase{"ShortSearchIntervalAndLargeAcceptMaxAreBounded",
            [] {
                // The interval is raised from 5000 to its lower bound of 10000 and AcceptMax is
                // cut from 100 to 32. The ping interval of 7 is taken as it is.
                setNumber(L"SearchInterval", 5000);
                setNumber(L"AcceptMax", 100);
                setNumber(L"PinInterval", 7);
                setNumber(L"EnableAnonymousConnection", 1);
            },
            {7, 10000, 0x10000, 32, 1}, kDefaultType, std::wstring(2, L'\0')},
        RegistryCase{"AcceptMaxZeroStaysZero", [] { setNumber(L"AcceptMax", 0); },
            {5000, 20000, 0x10000, 0, 0}, kDefaultType, std::wstring(2, L'\0')},
        RegistryCase{"TextsAndTargetsAreTaken",
            [] {
                Registry::SetValue(RegistryHive::LocalMachine, kSettingsKey, L"SearchType",
                    RegistryValue::FromString(L"urn:x:1"));
                // The expected list is 3 + 1 + 3 + 1 characters and the closing NUL, 9 in all. The
                // length is given because a string built from the bare literal would end at the
                // first NUL.
                Registry::SetValue(RegistryHive::LocalMachine, kSettingsKey, L"KELTargetID",
                    RegistryValue::FromMultiString({L"{A}", L"{B}"}));
            },
            {5000, 20000, 0x10000, 1, 0}, L"urn:x:1", std::wstring(L"{A}\0{B}\0\0", 9)},
        RegistryCase{"AnUnterminatedTargetListIsClosed",
            [] {
                // The raw little-endian UTF-16 bytes of {A} with no NUL behind them. Reading has
                // to add both the end of the identifier and the end of the list, which makes 3 + 2
                // = 5 characters.
                RegistryValue cut{RegistryValueType::MultiString, {'{', 0, 'A', 0, '}', 0}};
                Registry::SetValue(RegistryHive::LocalMachine, kSettingsKey, L"KELTargetID", cut);
            },
            {5000, 20000, 0x10000, 1, 0}, kDefaultType, std::wstring(L"{A}\0\0", 5)},
        RegistryCase{"ATooLongSearchTypeAndAWrongTypeFallBack",
            [] {
                // 300 characters are over the limit of 259, so the default type is used and the
                // text is not cut short.
                Registry::SetValue(RegistryHive::LocalMachine, kSettingsKey, L"SearchType",
                    RegistryValue::FromString(std::wstring(300, L'x')));
                // A string under the name of a number is not converted: the result is the default
                // 5000, not 9.
                Registry::SetValue(RegistryHive::LocalMachine, kSettingsKey, L"PinInterval",
                    RegistryValue::FromString(L"9"));
            },
            {5000, 20000, 0x10000, 1, 0}, kDefaultType, std::wstring(2, L'\0')}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and each name must be
        // unique.
        return std::string(info.param.name);
    });

TEST(SettingsTest, PairingModeHasTheFixedValues)
{
    TempRoot root;
    // A stored value that differs from the pairing mode's 1, so the test would notice if the
    // registry were still read.
    setNumber(L"AcceptMax", 9);
    wsSettingsService service;
    service.setPairingTargetId(std::wstring(kTargetId));
    ASSERT_TRUE(service.start());
    // A getter can succeed before the first read and give 0, so success alone doesn't show that
    // the values have arrived.
    ASSERT_TRUE(eventually([&] {
        std::uint32_t pin = 0;
        return service.getRegValue4PinInterval(&pin) == 0 && pin != 0;
    }));
    EXPECT_EQ(numbersOf(service), (Numbers{5000, 20000, 0x10000, 1, 0}));
    EXPECT_EQ(searchTypeOf(service), kDefaultType);
    // The single identifier gets its own NUL and the NUL that ends the list: 38 + 2 = 40
    // characters.
    EXPECT_EQ(targetsOf(service), std::wstring(kTargetId) + std::wstring(2, L'\0'));
    service.stop();
}

TEST(SettingsTest, AChangeUnderTheKeyIsTakenWithoutARestart)
{
    TempRoot root;
    setNumber(L"AcceptMax", 2);
    wsSettingsService service;
    ASSERT_TRUE(service.start());
    auto acceptMaxIs = [&](std::uint32_t wanted) {
        std::uint32_t value = 0;
        return service.getRegValue4AcceptMax(&value) == 0 && value == wanted;
    };
    // Seeing 2 first proves that the initial read is over, so the 5 below can only come from the
    // running thread noticing the change.
    ASSERT_TRUE(eventually([&] { return acceptMaxIs(2); }));
    setNumber(L"AcceptMax", 5);
    EXPECT_TRUE(eventually([&] { return acceptMaxIs(5); }));
    service.stop();
}

TEST(SettingsTest, WithoutTheKeyEverythingIsZeroUntilTheKeyIsMade)
{
    TempRoot root;
    wsSettingsService service;
    std::uint32_t value = 1;
    // Before the thread has made the settings lock, the getters time out.
    EXPECT_EQ(service.getRegValue4PinInterval(&value), 0x400102u);
    ASSERT_TRUE(service.start());
    // Success here means only that the lock now exists; the values are still zero because there is
    // no key.
    ASSERT_TRUE(eventually([&] { return service.getRegValue4PinInterval(&value) == 0; }));
    EXPECT_EQ(numbersOf(service), Numbers{});
    EXPECT_EQ(searchTypeOf(service), L"");
    // Starts at 9 so that the 0 expected below must have been written by the getter.
    std::uint32_t count = 9;
    EXPECT_EQ(service.getRegValue4KELTargetID(nullptr, 0, &count), 0u);
    EXPECT_EQ(count, 0u);
    // Storing the value also makes the key. 30000 lies above the lower bound of 10000, so it comes
    // back unchanged.
    setNumber(L"SearchInterval", 30000);
    EXPECT_TRUE(eventually(
        [&] { return service.getRegValue4SearchInterval(&value) == 0 && value == 30000; }));
    service.stop();
}

TEST(SettingsTest, GettersRefuseMissingAndSmallDestinations)
{
    TempRoot root;
    wsSettingsService service;
    service.setPairingTargetId(std::wstring(kTargetId));
    ASSERT_TRUE(service.observeRegThread_init());
    EXPECT_EQ(service.getRegValue4AcceptMax(nullptr), upnp::kResultInvalidArg);
    std::uint32_t size = 0;
    // A null buffer is refused when a capacity is given with it, and a null size is refused even
    // with capacity 0.
    EXPECT_EQ(service.getRegValue4SearchType(nullptr, 5, &size), upnp::kResultInvalidArg);
    EXPECT_EQ(service.getRegValue4SearchType(nullptr, 0, nullptr), upnp::kResultInvalidArg);
    cREG key;
    WirelessSettings settings;
    EXPECT_EQ(service.observeRegThread_readSettings(key, settings), 0u);
    EXPECT_EQ(settings.AcceptMax, 1u);
    wchar_t small[8];
    // The read above filled the local record, not the one the getters use. That one is still
    // empty, so 8 characters are enough and the size is 1, the NUL alone.
    EXPECT_EQ(service.getRegValue4SearchType(small, 8, &size), 0u);
    EXPECT_EQ(size, 1u);
    service.observeRegThread_exit();
    // After exit the getters time out with the same code as before init.
    EXPECT_EQ(service.getRegValue4AcceptMax(&size), 0x400102u);
}

TEST(CurrentServerTest, FreeFunctionsNeedACurrentServer)
{
    TempRoot root;
    // Clears whatever an earlier test in the same process may have left.
    wsSetCurrentServer(nullptr);
    std::uint32_t value = 0;
    EXPECT_EQ(getRegValue4SearchInterval(&value), upnp::kResultNoServer);
    EXPECT_FALSE(wsStopDeviceMngr());

    wsSettingsService service;
    service.setPairingTargetId(std::wstring(kTargetId));
    ASSERT_TRUE(service.observeRegThread_init());
    int stops = 0;
    wsServerLinks links;
    links.settings = &service;
    // The lambda captures nothing, as it must to become a plain function pointer; the counter
    // reaches it through stopContext.
    links.stopDeviceMngr = [](void* context) { ++*static_cast<int*>(context); };
    links.stopContext = &stops;
    wsSetCurrentServer(&links);
    EXPECT_EQ(getRegValue4SearchInterval(&value), 0u);
    EXPECT_TRUE(wsStopDeviceMngr());
    EXPECT_EQ(stops, 1);

    ASSERT_TRUE(WriteSessions({{1, kSessionActive, L"Console", L"dave", L"HOST", L""}}));
    wchar_t name[8];
    std::uint32_t length = 0;
    EXPECT_TRUE(wsIsLogon(name, 8, &length));
    EXPECT_EQ(std::wstring(name), L"dave");
    // The length counts the NUL: 4 characters of the name and 1.
    EXPECT_EQ(length, 5u);
    ASSERT_TRUE(WriteSessions({}));
    EXPECT_FALSE(wsIsLogon(name, 8, &length));
    wsSetCurrentServer(nullptr);
}

// Takes writePosition bytes from behind the header. That is the whole text only while the ring has
// not wrapped, which holds for the few short lines written here into 4096 bytes.
std::string ringText(mfMAPFILE_OBJ& log)
{
    std::uint8_t* view = log.startMapping();
    MapFileHeader header;
    std::memcpy(&header, view, sizeof header);
    return std::string(reinterpret_cast<const char*>(view + sizeof header), header.writePosition);
}

TEST(TraceTest, LinesGoToTheSharedMemoryLogWithTheirTime)
{
    const std::string name = "Global\\oxw-test-trace-" + std::to_string(::getpid());
    mfMAPFILE_OBJ log(name + "-map", name + "-mutex", name + "-event");
    ASSERT_TRUE(log.createMapFile(4096));
    // No server is set yet, so this line is dropped and must not appear in the text checked below.
    wsTraceA("nothing without a server %d", 1);
    wsServerLinks links;
    links.log = &log;
    wsSetCurrentServer(&links);
    wsTraceA("camera %d of %s", 2, "three");
    // Lines of sSubNT_log reach the log only while this hook is set, so the second one is not
    // traced although the server still is.
    wsSetTraceHook(&wsTraceHook);
    sSubNT_log("session %u", 7u);
    wsSetTraceHook(nullptr);
    sSubNT_log("not traced");
    wsSetCurrentServer(nullptr);
    wsTraceLineA("not traced either");
    // The whole text has to match, so a dropped line that got in would fail the test. The hour may
    // start with a blank, as in [W| 9:05:07.042].
    const std::regex expected(R"(\[W\|[ 12]\d:\d\d:\d\d\.\d{3}\]camera 2 of three\r\n)"
                              R"(\[W\|[ 12]\d:\d\d:\d\d\.\d{3}\]session 7\r\n)");
    EXPECT_TRUE(std::regex_match(ringText(log), expected)) << ringText(log);
    log.closeMapFile();
}

TEST(TraceTest, TheLogLockHoldsOtherWritersOff)
{
    // Without a current log the lock can't be taken, and the answer is 258 instead of 0.
    EXPECT_EQ(wsLockLog(0), 258u);
    const std::string name = "Global\\oxw-test-lock-" + std::to_string(::getpid());
    mfMAPFILE_OBJ log(name + "-map", name + "-mutex", name + "-event");
    ASSERT_TRUE(log.createMapFile(4096));
    wsServerLinks links;
    links.log = &log;
    wsSetCurrentServer(&links);
    ASSERT_EQ(wsLockLog(1000), 0u);
    // The line is written from a thread that doesn't hold the lock, and join waits until that call
    // has returned. It is lost, not kept for later: only the line written after the unlock is
    // expected.
    std::thread([] { wsTraceLineA("while held"); }).join();
    wsUnlockLog();
    std::thread([] { wsTraceLineA("after"); }).join();
    wsSetCurrentServer(nullptr);
    const std::regex expected(R"(\[W\|[ 12]\d:\d\d:\d\d\.\d{3}\]after\r\n)");
    EXPECT_TRUE(std::regex_match(ringText(log), expected)) << ringText(log);
    log.closeMapFile();
}

}  // namespace
