/*
 * Runs fetchDeviceDescription against small loopback servers and checks both its result and what
 * it leaves in the caller's cLISTBUF. TricklingPeer supplies the answer that would never end by
 * itself, DescriptionPeer the canned heads and bodies. httpUrl2Name is tested on literal URLs,
 * without a server.
 */
#include "upnp/detector/DeviceDescriptionFetch.h"

#include "platform/http/InternetSession.h"
#include "upnp/detector/tests/TricklingPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace upnp;

namespace {

TEST(DeviceDescriptionFetch, ATricklingServerEndsAtTheDeadlineOrTheCancel)
{
    struct Case {
        const char* name;
        std::uint32_t deadlineMs;
        std::uint32_t cancelAfterMs;
        DetectorResult result;
    };
    // Each row is to be ended by one limit. In the first the cancel would come only after 600000
    // ms, so the 600 ms deadline has to end the fetch.
    const Case cases[] = {
        {"deadline", 600, 600000, systemResult(Http::kErrorInternetTimeout)},
        {"cancel", kDescriptionDeadlineMs, 300,
            systemResult(Http::kErrorInternetOperationCancelled)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TricklingPeer peer;
        const auto start = std::chrono::steady_clock::now();
        upnp::cLISTBUF buffer;
        const DetectorResult result = fetchDeviceDescription(
            peer.url(), buffer,
            [&] {
                return std::chrono::steady_clock::now() - start
                    > std::chrono::milliseconds(c.cancelAfterMs);
            },
            c.deadlineMs);
        EXPECT_EQ(result, c.result);
    }
}

TEST(DeviceDescriptionFetch, UrlParts)
{
    struct Case {
        const char* url;
        DetectorResult result;
        const char* server;
        std::uint16_t port;
        const char* object;
    };
    // A URL without a port gets 80. A missing scheme, a missing object path, a port that is no
    // number and 70000, which does not fit 16 bits, are all refused.
    const Case cases[] = {
        {"http://10.77.0.2:64321/description.xml", kResultOk, "10.77.0.2", 64321,
            "/description.xml"},
        {"http://10.77.0.2/d.xml", kResultOk, "10.77.0.2", 80, "/d.xml"},
        {"10.77.0.2/d.xml", kResultFailed, "", 0, ""},
        {"http://10.77.0.2", kResultFailed, "", 0, ""},
        {"http://10.77.0.2:70000/d.xml", kResultFailed, "", 0, ""},
        {"http://10.77.0.2:x/d.xml", kResultFailed, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpUrlParts parts;
        ASSERT_EQ(httpUrl2Name(c.url, &parts), c.result);
        if (c.result == kResultOk) {
            EXPECT_EQ(parts.server, c.server);
            EXPECT_EQ(parts.port, c.port);
            EXPECT_EQ(parts.object, c.object);
        }
    }
}

TEST(DeviceDescriptionFetch, TheBodyIsKeptWhole)
{
    const DescriptionPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", 5000);
    upnp::cLISTBUF buffer;
    EXPECT_EQ(fetchDeviceDescription(peer.url(), buffer), kResultOk);
    EXPECT_EQ(buffer.getTotalUseSize(), 5000u);
}

TEST(DeviceDescriptionFetch, AHugeClaimOrBodyIsRefusedAndNothingKept)
{
    {
        // The head claims 4294967295 bytes and 10 follow. The bound on totalRoom() checks that no
        // room was made for the mere claim.
        const DescriptionPeer claim("HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", 10);
        upnp::cLISTBUF buffer;
        EXPECT_EQ(fetchDeviceDescription(claim.url(), buffer), kResultBufferTooSmall);
        EXPECT_EQ(buffer.getTotalUseSize(), 0u);
        EXPECT_LE(buffer.totalRoom(), 102400u);
    }
    {
        // Without a Content-Length only the bytes received can show the excess: 1048577, one more
        // than 1 MiB.
        const DescriptionPeer body("HTTP/1.1 200 OK\r\n\r\n", 1024 * 1024 + 1);
        upnp::cLISTBUF buffer;
        EXPECT_EQ(fetchDeviceDescription(body.url(), buffer), kResultBufferTooSmall);
        EXPECT_EQ(buffer.getTotalUseSize(), 0u);
    }
}

TEST(DeviceDescriptionFetch, NoServerIsAWindowsError)
{
    upnp::cLISTBUF buffer;
    // Nothing is expected to listen on port 1, so the connection fails at once and the system's
    // code comes back through systemResult.
    EXPECT_EQ(fetchDeviceDescription("http://127.0.0.1:1/d.xml", buffer), systemResult(12029));
}

}  // namespace
