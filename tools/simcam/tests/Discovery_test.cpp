// simcam's discovery side as a UPnP control point sees it: our device finder and HTTP client on
// this side of the bridge, the simcam program in a namespace of its own.
#include "SimcamInNetns.h"
#include "platform/TextEncoding.h"
#include "platform/http/HttpRequest.h"
#include "platform/upnp/UpnpDeviceFinder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

constexpr char kType[] = "urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1";
constexpr char kUdn[] = "00000000-0000-0000-0001-001A2B3C4D5E";
constexpr char kCamera[] = "10.77.0.2";
// The address and port must agree with kCamera and with the port Fetch() uses, since the finder
// reports this URL as it was announced.
constexpr char kLocation[] = "http://10.77.0.2:64321/description.xml";

// Records each finder callback as one line of text, so a test can compare both the events and
// their order with a plain list.
class Events final : public IUPnPDeviceFinderCallback {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        *object = iid == IID_IUPnPDeviceFinderCallback || iid == IID_IUnknown ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because the object belongs to the fixture and is not freed through
    // Release().
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DeviceAdded(int32_t, IUPnPDevice* device) override
    {
        std::wstring udn;
        device->get_UniqueDeviceName(&udn);
        void* access = nullptr;
        std::wstring url;
        // The URL comes from a second interface of the device. The reference that QueryInterface
        // hands out is given back below, once the URL has been copied.
        device->QueryInterface(IID_IUPnPDeviceDocumentAccess, &access);
        static_cast<IUPnPDeviceDocumentAccess*>(access)->GetDocumentURL(&url);
        static_cast<IUPnPDeviceDocumentAccess*>(access)->Release();
        seen.push_back("added " + WideToUtf8(udn) + " " + WideToUtf8(url));
        return S_OK;
    }
    HRESULT DeviceRemoved(int32_t, const std::wstring& udn) override
    {
        seen.push_back("removed " + WideToUtf8(udn));
        return S_OK;
    }
    HRESULT SearchComplete(int32_t) override
    {
        seen.push_back("complete");
        return S_OK;
    }
    // Dispatches until count events are in (or a generous bound passes).
    void awaitCount(std::size_t count)
    {
        // At 50 ms a round, 400 rounds come to about 20 seconds. Callbacks arrive through this
        // thread's message queue, so without Dispatch() nothing would be recorded. One dispatch
        // may deliver more events than asked for.
        for (int round = 0; round < 400 && seen.size() < count; ++round) {
            Sync::MsgWaitForMultipleObjects({}, 50);
            Sync::MessageQueue::ForCurrentThread()->Dispatch();
        }
    }

    std::vector<std::string> seen;
};

// The outcome of one GET. ok tells whether the body was read to its end, whatever the status: a
// 404 can still have ok set.
struct Description {
    bool ok = false;
    int status = 0;
    bool hasLength = false;
    uint64_t length = 0;
    std::string body;
};

Description Fetch(const std::string& object = "/description.xml")
{
    const Http::InternetSession session("wsCDeviceDetector", Http::Access::Preconfigured);
    Http::HttpRequest request(Http::HttpConnection{&session, kCamera, 64321}, "GET", object);
    Description result;
    // A failed send leaves the defaults, so ok is false and the status is 0.
    if (!request.send()) {
        return result;
    }
    result.status = request.statusCode();
    result.hasLength = request.contentLength(&result.length);
    char piece[1024];
    std::size_t read = 0;
    // A successful read of 0 bytes marks the end and leaves ok true; a failed read ends the loop
    // with ok false. Whatever arrived before a failure stays in body.
    while ((result.ok = request.read(piece, sizeof piece, &read)) && read > 0) {
        result.body.append(piece, read);
    }
    return result;
}

// A PTP/IP Init Command Request with this GUID; the answer's packet type (2 ack, 5 fail).
uint32_t InitWith(const uint8_t (&guid)[16])
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(15740);
    ::inet_pton(AF_INET, kCamera, &address.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        // 0 is neither of the expected packet types, so a failed connection cannot pass for an
        // answer.
        return 0;
    }
    // The header is a 32-bit length, filled in below, and packet type 1, both little-endian.
    std::vector<uint8_t> packet = {0, 0, 0, 0, 1, 0, 0, 0};
    packet.insert(packet.end(), guid, guid + 16);
    // The friendly name "t" as UTF-16 with its null, then protocol version 0x00010000. The packet
    // is 8 + 16 + 8 = 32 bytes, so its length fits in the first byte alone.
    packet.insert(packet.end(), {'t', 0, 0, 0, 0, 0, 1, 0});
    packet[0] = static_cast<uint8_t>(packet.size());
    ::send(socket, packet.data(), packet.size(), MSG_NOSIGNAL);
    uint8_t head[8] = {};
    std::size_t got = 0;
    // TCP may deliver the header in pieces, so reading goes on until all 8 bytes are in or the
    // connection ends.
    while (got < sizeof head) {
        const ssize_t n = ::recv(socket, head + got, sizeof head - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(socket);
    // Byte 4 is the low byte of the little-endian packet type, which is enough for types this
    // small.
    return got == sizeof head ? head[4] : 0;
}

class DiscoveryTest : public ::testing::Test {
protected:
    void find()
    {
        finder_.CreateAsyncFind(Utf8ToWide(kType), 0, &events_, &find_);
        finder_.StartAsyncFind(find_);
    }
    // The finder holds a pointer to events_, which is destroyed before finder_, so the search must
    // be cancelled first. Tests that never call find() pass the initial 0 here.
    void TearDown() override { finder_.CancelAsyncFind(find_); }

    UpnpDeviceFinder finder_;
    Events events_;
    int32_t find_ = 0;
};

TEST_F(DiscoveryTest, ACameraAnswersTheSearchAndSaysByeAndHelloAgain)
{
    SimcamInNetns camera("cam1", kCamera, std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    find();
    // Waiting for both events lets the search finish before the bye-bye, so the later events come
    // from the announcements and the order is fixed.
    events_.awaitCount(2);
    const std::string added = std::string("added uuid:") + kUdn + " " + kLocation;
    ASSERT_EQ(events_.seen, (std::vector<std::string>{added, "complete"}));
    ASSERT_EQ(camera.control("byebye"), "ok");
    events_.awaitCount(3);
    ASSERT_EQ(camera.control("ssdp on"), "ok");
    events_.awaitCount(4);
    EXPECT_EQ(events_.seen,
        (std::vector<std::string>{added, "complete", std::string("removed uuid:") + kUdn, added}));
}

// Before pairing, the target id repeats the first four groups of the UDN and has FFFFFFFFFFFF as
// its last group.
TEST_F(DiscoveryTest, TheDescriptionCarriesTheVendorElementsAndTheUnpairedId)
{
    SimcamInNetns camera("cam1", kCamera, std::string(",model=Norva R1,udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    const Description description = Fetch();
    ASSERT_TRUE(description.ok);
    EXPECT_EQ(description.status, 200);
    EXPECT_TRUE(description.hasLength);
    EXPECT_EQ(description.length, description.body.size());
    for (const std::string part :
        {"<modelName>Norva R1</modelName>", "<URLBase>http://10.77.0.2:15740/</URLBase>",
            "<UDN>uuid:00000000-0000-0000-0001-001A2B3C4D5E</UDN>",
            "<ns:X_targetId xmlns:ns=\"urn:schemas-norva-com:schema-upnp\">"
            "{00000000-0000-0000-0001-FFFFFFFFFFFF}</ns:X_targetId>",
            "<ns:X_deviceUsbId xmlns:ns=\"urn:schemas-norva-com:schema-upnp\">",
            "<ns:X_onService xmlns:ns=\"urn:schemas-norva-com:schema-upnp\">0</ns:X_onService>"}) {
        EXPECT_NE(description.body.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(Fetch("/other.xml").status, 404);
}

TEST_F(DiscoveryTest, AnAcceptedInitBecomesTheTargetIdAndOutlivesTheProcess)
{
    // The process id keeps parallel runs apart. Any leftover file is removed so that the camera
    // starts unpaired.
    const std::string state = "/tmp/simcam-pairing-" + std::to_string(::getpid()) + ".state";
    ::unlink(state.c_str());
    // The first three GUID fields are little-endian: 78 56 34 12 reads as 12345678, BC 9A as 9ABC
    // and F0 DE as DEF0. The last eight bytes keep their order.
    const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x02, 0x03,
        0x04, 0x05, 0x06, 0x07, 0x08};
    const std::string target = "{12345678-9ABC-DEF0-0102-030405060708}";
    {
        // The inner scope ends the first simcam process, and waits for it, before the second one
        // opens the same state file.
        SimcamInNetns camera("cam1", kCamera, std::string(",udn=") + kUdn, {"--state", state});
        ASSERT_TRUE(camera.ok());
        ASSERT_EQ(camera.control("pairing refuse"), "ok");
        EXPECT_EQ(InitWith(guid), 5u);
        // A refused Init must leave the target id alone; only the accepted one below may change
        // it.
        EXPECT_EQ(Fetch().body.find(target), std::string::npos);
        ASSERT_EQ(camera.control("pairing accept"), "ok");
        EXPECT_EQ(InitWith(guid), 2u);
        EXPECT_NE(Fetch().body.find(">" + target + "</ns:X_targetId>"), std::string::npos);
    }
    // A new namespace and address show that the id comes from the state file. Fetch() is tied to
    // kCamera, so the request is written out here.
    SimcamInNetns again("cam2", "10.77.0.3", std::string(",udn=") + kUdn, {"--state", state});
    ASSERT_TRUE(again.ok());
    const Http::InternetSession session("a", Http::Access::Preconfigured);
    Http::HttpRequest request(
        Http::HttpConnection{&session, "10.77.0.3", 64321}, "GET", "/description.xml");
    ASSERT_TRUE(request.send());
    std::string body(4096, '\0');
    std::size_t read = 0;
    std::size_t total = 0;
    while (request.read(body.data() + total, body.size() - total, &read) && read > 0) {
        total += read;
    }
    EXPECT_NE(body.find(target), std::string::npos);
    ::unlink(state.c_str());
}

TEST_F(DiscoveryTest, FaultsChangeWhatTheControlPointGets)
{
    SimcamInNetns camera("cam1", kCamera, std::string(",udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control("desc X_onService absent"), "ok");
    // The value runs to the end of the command, spaces included.
    ASSERT_EQ(camera.control("desc modelName Norva R1 Mark II"), "ok");
    Description description = Fetch();
    EXPECT_EQ(description.body.find("X_onService"), std::string::npos);
    EXPECT_NE(description.body.find("<modelName>Norva R1 Mark II</modelName>"), std::string::npos);

    ASSERT_EQ(camera.control("content-length absent"), "ok");
    ASSERT_EQ(camera.control("body-size 3000000"), "ok");
    description = Fetch();
    EXPECT_FALSE(description.hasLength);
    EXPECT_EQ(description.body.size(), 3000000u);

    // This is the largest 32-bit value, far beyond the 3000000 bytes of the body. Only the
    // announced length is checked, because the body cannot reach it.
    ASSERT_EQ(camera.control("content-length 4294967295"), "ok");
    description = Fetch();
    EXPECT_TRUE(description.hasLength);
    EXPECT_EQ(description.length, 4294967295u);

    // No camera has this address, so the finder cannot load the description and reports no device,
    // only the end of its search.
    ASSERT_EQ(camera.control("location http://10.77.0.99:64321/description.xml"), "ok");
    ASSERT_EQ(camera.control("ssdp on"), "ok");
    find();
    events_.awaitCount(1);
    EXPECT_EQ(events_.seen, (std::vector<std::string>{"complete"}));

    // A bad argument is answered with the command's usage, not with "ok".
    EXPECT_EQ(camera.control("ssdp sideways"), "error: ssdp off|on");
    EXPECT_EQ(camera.control("body-size many"), "error: body-size N");
}

TEST_F(DiscoveryTest, ACameraWithSsdpOffStaysUnseen)
{
    SimcamInNetns camera("cam1", kCamera, std::string(",udn=") + kUdn);
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(camera.control("ssdp off"), "ok");
    find();
    events_.awaitCount(1);
    EXPECT_EQ(events_.seen, (std::vector<std::string>{"complete"}));
    // The journal proves that the search reached the camera, so the missing device is due to its
    // silence and not to a lost multicast packet.
    EXPECT_NE(camera.journal().find("ssdp in M-SEARCH " + std::string(kType)), std::string::npos);
}

}  // namespace
