/*
 * Checks the session queries against a session list that each test writes into its temporary root,
 * or leaves out to reach the fallback on OXW_CONSOLE_USER. Outputs are filled beforehand with
 * values that no correct answer would give, which tells a written output from one left alone.
 * Reported lengths include the NUL throughout.
 */
#include "platform/TerminalSessions.h"
#include "platform/tests/TempRoot.h"
#include "upnp/sys/sSubNT.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The active session comes last, so a query that simply took the first entry or the first named
// user would answer wrongly. An ASSERT in a helper returns from the helper only, which is also why
// it is void.
void twoUsers()
{
    ASSERT_TRUE(WriteSessions({{0, kSessionDisconnected, L"Services", L"", L"", L""},
        {1, kSessionDisconnected, L"RDP-Tcp#3", L"bob", L"OFFICE", L"laptop"},
        {2, kSessionActive, L"Console", L"Alice", L"HOST", L""}}));
}

TEST(SessionsTest, DescribesASessionByIdAndByUserName)
{
    TempRoot root;
    twoUsers();
    std::uint32_t state = 99;
    wchar_t station[32], user[32], domain[32], client[32];
    std::uint32_t stationLength = 0, userLength = 0, domainLength = 0, clientLength = 0;
    ASSERT_EQ(
        sSubNT_getSessionInfo4SessionId(1, &state, {station, 32, &stationLength},
            {user, 32, &userLength}, {domain, 32, &domainLength}, {client, 32, &clientLength}),
        S_OK);
    EXPECT_EQ(state, kSessionDisconnected);
    EXPECT_EQ(std::wstring(station), L"RDP-Tcp#3");
    // Nine characters of "RDP-Tcp#3" and the NUL.
    EXPECT_EQ(stationLength, 10u);
    EXPECT_EQ(std::wstring(user), L"bob");
    EXPECT_EQ(userLength, 4u);
    EXPECT_EQ(std::wstring(domain), L"OFFICE");
    EXPECT_EQ(std::wstring(client), L"laptop");
    EXPECT_EQ(clientLength, 7u);

    std::uint32_t id = 0;
    // The list has "Alice", so this also shows that case is ignored. The empty braces leave out
    // the domain, and the null length leaves out only that part of the station.
    ASSERT_EQ(sSubNT_getSessionInfo4UserName(
                  L"ALICE", &id, &state, {station, 32, nullptr}, {}, {client, 32, &clientLength}),
        S_OK);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(state, kSessionActive);
    EXPECT_EQ(std::wstring(station), L"Console");
    // An empty client name still counts its NUL.
    EXPECT_EQ(clientLength, 1u);
    EXPECT_EQ(sSubNT_getSessionInfo4UserName(nullptr, &id, nullptr, {}, {}, {}), E_INVALIDARG);

    // Too small: the length is told, nothing is copied.
    wchar_t small[3] = {L'x', 0, 0};
    // Three characters cannot hold the ten needed.
    EXPECT_EQ(sSubNT_getSessionInfo4SessionId(1, nullptr, {small, 3, &stationLength}, {}, {}, {}),
        E_OUTOFMEMORY);
    EXPECT_EQ(stationLength, 10u);
    EXPECT_EQ(small[0], L'x');

    // A session that is not there leaves the outputs alone.
    state = 77;
    // An unknown id is not an error; only the untouched state shows that nothing was found.
    EXPECT_EQ(sSubNT_getSessionInfo4SessionId(9, &state, {}, {}, {}, {}), S_OK);
    EXPECT_EQ(state, 77u);
}

TEST(SessionsTest, TheActiveSessionsUserIsTheLoggedOnOne)
{
    TempRoot root;
    twoUsers();
    wchar_t name[16];
    std::uint32_t length = 0;
    ASSERT_EQ(sSubNT_getUserName4ActiveSession(name, 16, &length), S_OK);
    EXPECT_EQ(std::wstring(name), L"Alice");
    EXPECT_EQ(length, 6u);
    // "Alice" needs 6 characters. This query reports the lack of room with another code than the
    // E_OUTOFMEMORY of the session queries.
    EXPECT_EQ(sSubNT_getUserName4ActiveSession(name, 5, &length), kHrNotEnoughMemory);
    bool loggedOn = false;
    ASSERT_EQ(sSubNT_isLogon(&loggedOn, name, 16, &length), S_OK);
    EXPECT_TRUE(loggedOn);
    EXPECT_EQ(std::wstring(name), L"Alice");
    // The flag is the one output that sSubNT_isLogon insists on.
    EXPECT_EQ(sSubNT_isLogon(nullptr, name, 16, &length), E_INVALIDARG);
}

TEST(SessionsTest, OnlyADisconnectedSessionIsNotLoggedOn)
{
    TempRoot root;
    ASSERT_TRUE(WriteSessions({{1, kSessionDisconnected, L"Console", L"bob", L"HOST", L""}}));
    bool loggedOn = true;
    std::uint32_t length = 9;
    EXPECT_EQ(sSubNT_isLogon(&loggedOn, nullptr, 0, &length), S_OK);
    EXPECT_FALSE(loggedOn);
    // Without a logged-on user the length is 0 here, while sSubNT_getUserName4ActiveSession below
    // reports 1 for the empty name, counting its NUL.
    EXPECT_EQ(length, 0u);
    wchar_t name[4] = {L'x'};
    ASSERT_EQ(sSubNT_getUserName4ActiveSession(name, 4, &length), S_OK);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(name[0], L'\0');
}

TEST(SessionsTest, WithoutASessionFileTheConsoleUserHasTheActiveSession)
{
    TempRoot root;
    bool loggedOn = true;
    // Neither a session list nor a console user is given yet, so nobody is logged on.
    EXPECT_EQ(sSubNT_isLogon(&loggedOn, nullptr, 0, nullptr), S_OK);
    EXPECT_FALSE(loggedOn);
    setenv("OXW_CONSOLE_USER", "carol", 1);
    wchar_t name[16];
    std::uint32_t length = 0;
    ASSERT_EQ(sSubNT_isLogon(&loggedOn, name, 16, &length), S_OK);
    EXPECT_TRUE(loggedOn);
    EXPECT_EQ(std::wstring(name), L"carol");
    wchar_t domain[256];
    std::uint32_t id = 0;
    ASSERT_EQ(
        sSubNT_getSessionInfo4UserName(L"carol", &id, nullptr, {}, {domain, 256, nullptr}, {}),
        S_OK);
    // The session made up for the console user has id 1, and its domain is the computer's name.
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(std::wstring(domain), ComputerName());
}

}  // namespace
