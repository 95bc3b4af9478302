#include "platform/upnp/UpnpDeviceFinder.h"

#include "platform/TextEncoding.h"
#include "platform/upnp/SsdpMessage.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves as the ST of answers and the NT of announcements, and in wide form as the type of the
// find, so the three match unless a test passes another ST on purpose.
constexpr char kType[] = "urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1";

// Records what the finder reports, with the thread it reported on.
class RecordingCallback final : public IUPnPDeviceFinderCallback {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IUPnPDeviceFinderCallback) {
            *object = static_cast<IUPnPDeviceFinderCallback*>(this);
            // The caller receives a reference of its own, as COM requires; a refused interface
            // gets null and leaves the count alone.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Only counts and never deletes, because the object lives on a test's stack. The count starts
    // at 1 for that owner.
    ULONG Release() override { return --references; }
    HRESULT DeviceAdded(int32_t, IUPnPDevice* device) override
    {
        std::wstring udn;
        device->get_UniqueDeviceName(&udn);
        void* access = nullptr;
        std::wstring url;
        // The URL is read through a second interface, whose reference is released again here. If
        // the query fails, the event ends with an empty URL and a comparison with the expected
        // text fails.
        if (Succeeded(device->QueryInterface(IID_IUPnPDeviceDocumentAccess, &access))) {
            static_cast<IUPnPDeviceDocumentAccess*>(access)->GetDocumentURL(&url);
            static_cast<IUPnPDeviceDocumentAccess*>(access)->Release();
        }
        events.push_back("added " + WideToUtf8(udn) + " " + WideToUtf8(url));
        bool announced = false;
        device->get_Announced(&announced);
        heard.push_back(events.back() + (announced ? " announced" : " answered"));
        threads.push_back(std::this_thread::get_id());
        return S_OK;
    }
    HRESULT DeviceRemoved(int32_t, const std::wstring& udn) override
    {
        events.push_back("removed " + WideToUtf8(udn));
        threads.push_back(std::this_thread::get_id());
        return S_OK;
    }
    HRESULT SearchComplete(int32_t) override
    {
        events.push_back("complete");
        threads.push_back(std::this_thread::get_id());
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    std::vector<std::string> events;
    // Each added device, with whether it was announced or answered the search.
    std::vector<std::string> heard;
    std::vector<std::thread::id> threads;
};

// Binds to port 0, so the system picks a free port, which getsockname then reads back for the
// caller. The caller owns the socket and closes it.
int BoundUdp(uint16_t* port)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    // Ends a receive after five seconds, so a search that never arrives fails the test instead of
    // hanging it.
    timeval wait{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return socket;
}

uint16_t FreeUdpPort()
{
    // The probing socket is closed before the port is returned, since the finder has to bind that
    // port itself.
    uint16_t port = 0;
    ::close(BoundUdp(&port));
    return port;
}

void SendTo(int socket, const sockaddr_in& to, const std::string& text)
{
    ::sendto(
        socket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::string Answer(const std::string& st, const std::string& usn, const std::string& location)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location
        + "\r\nSERVER: Test/1.0 UPnP/1.1 Cam/1.0\r\nST: " + st + "\r\nUSN: " + usn + "\r\n\r\n";
}

// An empty location leaves the LOCATION header out altogether, which is how the tests build a
// bye-bye without one.
std::string Notify(const std::string& nts, const std::string& usn, const std::string& location)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: " + std::string(kType)
        + "\r\nNTS: " + nts + "\r\nUSN: " + usn
        + (location.empty() ? "" : "\r\nLOCATION: " + location) + "\r\n\r\n";
}

// Dispatches the test thread's messages until the callback holds count events.
void PumpUntil(const RecordingCallback& callback, std::size_t count)
{
    // Gives up after 200 rounds without failing, so the caller's own check has to notice missing
    // events. One dispatch may also deliver more than count events.
    for (int round = 0; round < 200 && callback.events.size() < count; ++round) {
        Sync::MsgWaitForMultipleObjects({}, 50);
        Sync::MessageQueue::ForCurrentThread()->Dispatch();
    }
}

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera is bound first because its port becomes the finder's search port. Tests that
        // need a longer answer window change options_ before they construct the finder, which
        // takes the options in its constructor.
        camera_ = BoundUdp(&searchPort_);
        options_.searchAddress = "127.0.0.1";
        options_.searchPort = searchPort_;
        options_.notifyPort = FreeUdpPort();
        options_.answerWindowMs = 300;
    }
    void TearDown() override { ::close(camera_); }

    // Takes the M-SEARCH the finder sent and answers the sender with each text.
    std::string AnswerSearch(const std::vector<std::string>& answers)
    {
        char datagram[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // The address filled in here is the one the finder searched from, and the answers must go
        // back to it. With no answers the call merely takes the search off the socket; after a
        // timeout it returns an empty string.
        const ssize_t got = ::recvfrom(
            camera_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        for (const std::string& answer : answers) {
            SendTo(camera_, from, answer);
        }
        return got > 0 ? std::string(datagram, static_cast<std::size_t>(got)) : std::string();
    }

    UpnpDeviceFinder::Options options_;
    uint16_t searchPort_ = 0;
    int camera_ = -1;
};

TEST_F(FinderTest, AnswersOfTheTypeAreAddedOnceOnTheFindingThreadThenTheSearchCompletes)
{
    UpnpDeviceFinder finder(options_);
    RecordingCallback callback;
    int32_t find = 0;
    ASSERT_EQ(finder.CreateAsyncFind(Utf8ToWide(kType), 0, &callback, &find), S_OK);
    ASSERT_EQ(finder.StartAsyncFind(find), S_OK);
    const std::string usn = "uuid:00000000-0000-0000-0001-001A2B3C4D5E::" + std::string(kType);
    const std::string search = AnswerSearch({
        Answer(kType, usn, "http://127.0.0.1:15740/desc.xml"),
        Answer(kType, usn, "http://127.0.0.1:15740/desc.xml"),
        Answer("urn:other:service:x:1", "uuid:other::x", "http://127.0.0.1/o.xml"),
        Answer(kType, "uuid:foreign::" + std::string(kType), "http://10.9.9.9:80/d.xml"),
        Answer(kType, "uuid:named::" + std::string(kType), "http://localhost/d.xml"),
    });
    EXPECT_EQ(search.rfind("M-SEARCH * HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(search.find("\r\nMAN: \"ssdp:discover\"\r\n"), std::string::npos);
    EXPECT_NE(search.find("\r\nMX: 2\r\n"), std::string::npos);
    EXPECT_NE(search.find("\r\nST: " + std::string(kType) + "\r\n"), std::string::npos);
    // Two events are one added device and the completion. The expected UDN is the USN up to its
    // "::".
    PumpUntil(callback, 2);
    EXPECT_EQ(callback.events,
        (std::vector<std::string>{
            "added uuid:00000000-0000-0000-0001-001A2B3C4D5E http://127.0.0.1:15740/desc.xml",
            "complete"}));
    for (const std::thread::id& thread : callback.threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // The callback is declared after the finder and is therefore destroyed first, so the find must
    // be cancelled while the callback still exists.
    finder.CancelAsyncFind(find);
}

TEST_F(FinderTest, AnnouncementsAddAndRemoveWhileTheFindLasts)
{
    UpnpDeviceFinder finder(options_);
    RecordingCallback callback;
    int32_t find = 0;
    finder.CreateAsyncFind(Utf8ToWide(kType), 0, &callback, &find);
    finder.StartAsyncFind(find);
    // Takes the search without answering it, so completion is the only event before the
    // announcements start.
    AnswerSearch({});
    PumpUntil(callback, 1);
    ASSERT_EQ(callback.events, (std::vector<std::string>{"complete"}));
    const sockaddr_in notify = Loopback(options_.notifyPort);
    // The first announcement names a host other than its sender and is dropped, and the third
    // repeats the second. The bye-bye matches by UDN although its USN carries "::x", and it makes
    // the device new again, so the last alive adds it once more: three events after the
    // completion.
    SendTo(camera_, notify, Notify("ssdp:alive", "uuid:far::x", "http://10.0.0.7/d.xml"));
    SendTo(camera_, notify, Notify("ssdp:alive", "uuid:cam", "http://127.0.0.1/d.xml"));
    SendTo(camera_, notify, Notify("ssdp:alive", "uuid:cam", "http://127.0.0.1/d.xml"));
    SendTo(camera_, notify, Notify("ssdp:byebye", "uuid:cam::x", ""));
    SendTo(camera_, notify, Notify("ssdp:alive", "uuid:cam", "http://127.0.0.1/d.xml"));
    PumpUntil(callback, 4);
    EXPECT_EQ(callback.events,
        (std::vector<std::string>{"complete", "added uuid:cam http://127.0.0.1/d.xml",
            "removed uuid:cam", "added uuid:cam http://127.0.0.1/d.xml"}));
    finder.CancelAsyncFind(find);
}

TEST_F(FinderTest, AnAnnouncementFloodIsCappedAndTheSearchAnswerStillArrives)
{
    // The window has to outlast the flood, whose pauses alone take 40 times 5 ms, or 200 ms, so
    // that the answer sent afterwards still falls inside it.
    options_.answerWindowMs = 5000;
    UpnpDeviceFinder finder(options_);
    RecordingCallback callback;
    int32_t find = 0;
    finder.CreateAsyncFind(Utf8ToWide(kType), 0, &callback, &find);
    finder.StartAsyncFind(find);
    // Nothing is dispatched while the flood comes: what the finder keeps for later stays bounded.
    const sockaddr_in notify = Loopback(options_.notifyPort);
    for (const char* nts : {"ssdp:alive", "ssdp:byebye"}) {
        for (int i = 0; i < 2000; ++i) {
            SendTo(camera_, notify,
                Notify(nts, "uuid:flood-" + std::to_string(i), "http://127.0.0.1/d.xml"));
            // Pauses after every hundredth datagram to give the finder's thread time to read, so
            // that its own limit is tested and not just the socket's buffer.
            if (i % 100 == 99) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    AnswerSearch({Answer(kType, "uuid:cam::" + std::string(kType), "http://127.0.0.1/d.xml")});
    // The number of flood events that get through is not known beforehand, so this pumps for one
    // more event at a time until the completion shows up.
    for (int round = 0; round < 200
         && std::find(callback.events.begin(), callback.events.end(), "complete")
             == callback.events.end();
         ++round) {
        PumpUntil(callback, callback.events.size() + 1);
    }
    // Counts events that begin with the prefix; rfind with position 0 can match only at the start.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(callback.events.begin(), callback.events.end(),
            [&](const std::string& each) { return each.rfind(prefix, 0) == 0; });
    };
    // The limits are upper bounds because UDP may lose datagrams. The camera's answer, sent after
    // 4000 announcements, must still come through exactly once.
    EXPECT_LE(count("added uuid:flood-"), 128);
    EXPECT_LE(count("removed uuid:flood-"), 256);
    EXPECT_EQ(count("added uuid:cam http://127.0.0.1/d.xml"), 1);
    finder.CancelAsyncFind(find);
}

TEST_F(FinderTest, ADeviceIsAddedAtEachLocationAndAgainWhenItAnswersTheSearchAfterItsAnnouncement)
{
    options_.answerWindowMs = 1000;
    UpnpDeviceFinder finder(options_);
    RecordingCallback callback;
    int32_t find = 0;
    finder.CreateAsyncFind(Utf8ToWide(kType), 0, &callback, &find);
    finder.StartAsyncFind(find);
    // Another listener names the camera's UDN first: the camera's own location and its answer
    // still arrive.
    const sockaddr_in notify = Loopback(options_.notifyPort);
    for (int twice = 0; twice < 2; ++twice) {
        SendTo(camera_, notify, Notify("ssdp:alive", "uuid:cam", "http://127.0.0.1:2/b.xml"));
        SendTo(camera_, notify, Notify("ssdp:alive", "uuid:cam", "http://127.0.0.1:1/a.xml"));
    }
    // Announcements and answers reach the finder on different sockets, so the pause lets the
    // announcements be handled first. It fits well within the 1000 ms window.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string answer
        = Answer(kType, "uuid:cam::" + std::string(kType), "http://127.0.0.1:1/a.xml");
    AnswerSearch({answer, answer});
    // Four events are two announced locations, one answer and the completion; the repeats of each
    // add nothing.
    PumpUntil(callback, 4);
    std::vector<std::string> heard = callback.heard;
    // Sorting makes the comparison independent of the order in which the reports arrived.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard,
        (std::vector<std::string>{"added uuid:cam http://127.0.0.1:1/a.xml announced",
            "added uuid:cam http://127.0.0.1:1/a.xml answered",
            "added uuid:cam http://127.0.0.1:2/b.xml announced"}));
    finder.CancelAsyncFind(find);
}

TEST_F(FinderTest, NothingOfACancelledFindArrives)
{
    UpnpDeviceFinder finder(options_);
    RecordingCallback callback;
    int32_t find = 0;
    finder.CreateAsyncFind(Utf8ToWide(kType), 0, &callback, &find);
    finder.StartAsyncFind(find);
    AnswerSearch({Answer(kType, "uuid:cam::t", "http://127.0.0.1/d.xml")});
    // Waits until a report is queued but does not dispatch it, so the cancel below has something
    // to hold back.
    while (!Sync::MessageQueue::ForCurrentThread()->HasMessages()) {
        Sync::MsgWaitForMultipleObjects({}, 50);
    }
    EXPECT_EQ(finder.CancelAsyncFind(find), S_OK);
    Sync::MessageQueue::ForCurrentThread()->Dispatch();
    EXPECT_TRUE(callback.events.empty());
    // The cancel removed the id, so neither a second cancel nor a start finds it any more.
    EXPECT_EQ(finder.CancelAsyncFind(find), E_INVALIDARG);
    EXPECT_EQ(finder.StartAsyncFind(find), E_INVALIDARG);
}

TEST_F(FinderTest, ACallbackWithoutTheInterfaceIsRefused)
{
    class Plain final : public IUnknown {
    public:
        HRESULT QueryInterface(const IID&, void** object) override
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The counts are constants because this object lives on the stack and is never freed
        // through Release.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } plain;
    UpnpDeviceFinder finder(options_);
    int32_t find = 0;
    EXPECT_EQ(finder.CreateAsyncFind(Utf8ToWide(kType), 0, &plain, &find), E_INVALIDARG);
    // A null callback has an error code of its own, distinct from an object that lacks the
    // interface.
    EXPECT_EQ(finder.CreateAsyncFind(Utf8ToWide(kType), 0, nullptr, &find), E_POINTER);
}

TEST(SsdpMessage, ParsesTheThreeKindsAndRefusesTheRest)
{
    struct Case {
        const char* text;
        bool parsed;
        Upnp::SsdpMessage::Kind kind;
        const char* st;
    };
    // The accepted rows show that header names ignore case, that values are trimmed and split at
    // the first colon ("st:  a:b " gives "a:b"), and that bare line feeds end lines too. The
    // refused ones have another request line, a non-digit in the status, a header without a colon,
    // or no text.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nst:  a:b \r\n\r\n", true, Upnp::SsdpMessage::Kind::Answer, "a:b"},
        {"NOTIFY * HTTP/1.1\nST: n\n", true, Upnp::SsdpMessage::Kind::Notify, "n"},
        {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", true, Upnp::SsdpMessage::Kind::Search,
            "ssdp:all"},
        {"GET / HTTP/1.1\r\n\r\n", false, {}, ""},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, {}, ""},
        {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto message = Upnp::ParseSsdpMessage(c.text);
        // Has to be an ASSERT: it leaves the test on a mismatch, so the message is dereferenced
        // below only when it holds a value.
        ASSERT_EQ(message.has_value(), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(message->kind, c.kind);
            EXPECT_EQ(message->header("ST").value_or(""), c.st);
        }
    }
    // One byte over the limit is refused whatever the text holds.
    EXPECT_FALSE(Upnp::ParseSsdpMessage(std::string(Upnp::kMaxSsdpBytes + 1, 'a')));
}

TEST(SsdpMessage, UdnAndHostOfAnAnswer)
{
    EXPECT_EQ(Upnp::UdnOfUsn("uuid:abc::urn:x:1"), "uuid:abc");
    EXPECT_EQ(Upnp::UdnOfUsn("uuid:abc"), "uuid:abc");
    // The port and path are cut off and the scheme ignores case. Host names yield nothing, so a
    // location can be compared with the sender's address without a name lookup.
    EXPECT_EQ(Upnp::NumericHostOfUrl("http://10.77.0.2:15740/d.xml"), "10.77.0.2");
    EXPECT_EQ(Upnp::NumericHostOfUrl("HTTP://10.77.0.2/"), "10.77.0.2");
    EXPECT_EQ(Upnp::NumericHostOfUrl("http://camera.local/d.xml"), std::nullopt);
    EXPECT_EQ(Upnp::NumericHostOfUrl("ftp://10.0.0.1/"), std::nullopt);
    EXPECT_EQ(Upnp::NumericHostOfUrl("http://"), std::nullopt);
}

}  // namespace
