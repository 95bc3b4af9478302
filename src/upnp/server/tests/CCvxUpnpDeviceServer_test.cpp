/*
 * Drives a real device server through its mailslot and checks the bytes that its clients receive.
 * Each test registers one or two WlTestClients, sends raw messages and reads the replies and
 * relays from the clients' own slots. The order of registration matters: the first client plays
 * the device manager and gets no relays. Where nothing should arrive, a test sends a marker
 * afterwards and expects it as the next message, which avoids waiting for a timeout.
 */
#include "upnp/server/CCvxUpnpDeviceServer.h"

#include "WlTestClient.h"

#include <sys/wait.h>

namespace {

// Written out here instead of using the constants of DetectorMessages.h, so that a kind changed
// there by mistake makes these tests fail.
constexpr std::uint32_t kCompatible = 0x3000010;
constexpr std::uint32_t kCompatibleReply = 0x3000020;
constexpr std::uint32_t kMainDisconnect = 0x3000030;
constexpr std::uint32_t kAlive = 0x3000040;
constexpr std::uint32_t kAliveReply = 0x3000050;
constexpr std::uint32_t kByebye = 0x3000060;
constexpr std::uint32_t kEvent = 0x3000070;
constexpr std::uint32_t kList = 0x1000030;

// Makes 8 + 4 + 260 = 272 bytes, the size of the registration record.
std::vector<std::uint8_t> compatible(const std::string& slot, std::uint32_t version = 0x00010001)
{
    return Bytes().u32(version).text(slot, 260).message(kCompatible);
}

// NOTIFY_ALIVE_WL: client handle, camera instance, a 1106-byte device record whose first byte
// marks it, the DeviceInfo size and bytes.
std::vector<std::uint8_t> alive(std::uint32_t client, std::uint32_t instance, std::uint8_t mark,
    std::size_t infoBytes, std::uint32_t claimedSize)
{
    // claimedSize is separate from infoBytes so that a test can announce more bytes than it sends.
    return Bytes()
        .u32(client)
        .u32(instance)
        .fill(1, mark)
        .fill(1105)
        .u32(claimedSize)
        .fill(infoBytes, 0xD1)
        .message(kAlive);
}

// The members are built in order: serverSlot has to come before server, which takes its name from
// it, and the server's slot exists before a client writes to it.
class DeviceServerTest : public ::testing::Test {
protected:
    std::string serverSlot = testSlotName("mainserver");
    CCvxUpnpDeviceServer server{Utf8ToWide(serverSlot)};
    WlTestClient first{testSlotName("first")};
    WlTestClient second{testSlotName("second")};

    // Registers a client and answers the handle the server gave it.
    std::uint32_t registerClient(WlTestClient& client, std::uint32_t version = 0x00010001)
    {
        // The reply is read by offset: kind at 4, error at 8, version at 12 and the new client
        // handle at 16. The expectations don't stop the test, and a missing reply gives the handle
        // 0.
        EXPECT_TRUE(WlTestClient::write(serverSlot, compatible(client.name(), version)));
        const auto reply = client.next();
        EXPECT_EQ(reply.size(), 20u);
        EXPECT_EQ(fieldAt(reply, 4), kCompatibleReply);
        EXPECT_EQ(fieldAt(reply, 8), 0u);
        EXPECT_EQ(fieldAt(reply, 12), version);
        return fieldAt(reply, 16);
    }

    void send(const std::vector<std::uint8_t>& message)
    {
        ASSERT_TRUE(WlTestClient::write(serverSlot, message));
    }

    // An unknown bye-bye is relayed to every client but the first: a marker in their streams.
    void sendMarker(std::uint32_t mark) { send(Bytes().u32(mark).message(kByebye)); }
};

TEST_F(DeviceServerTest, RegistrationAnswersTwentyBytesAndEchoesTheVersion)
{
    const std::uint32_t a = registerClient(first);
    const std::uint32_t b = registerClient(second, 0x00010002);
    // 0 is not a valid handle, and fieldAt also gives 0 for a reply that is too short.
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
}

TEST_F(DeviceServerTest, AliveIsAnsweredToItsSenderAndRelayedToOthersOnly)
{
    const std::uint32_t manager = registerClient(first);
    registerClient(second);
    const auto message = alive(manager, 0x1234, 'A', 40, 40);
    ASSERT_EQ(message.size(), 1126u + 40u);
    send(message);

    // The relay is the announcement byte for byte, DeviceInfo included; only the sender gets the
    // 20-byte reply.
    const auto relayed = second.next();
    EXPECT_EQ(relayed, message);
    const auto reply = first.next();
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(fieldAt(reply, 4), kAliveReply);
    EXPECT_EQ(fieldAt(reply, 8), 0u);
    EXPECT_EQ(fieldAt(reply, 12), 0x1234u);
    EXPECT_NE(fieldAt(reply, 16), 0u);

    // The first client gets no relay of the event either: the list answer is its next message.
    send(Bytes().u32(fieldAt(reply, 16)).u32(16).u16(4).u16(0x4002).u32(7).u32(9).message(kEvent));
    // 28 bytes are the 24-byte event record and one 32-bit parameter, so the relay must keep what
    // follows the fixed record.
    const auto event = second.next();
    EXPECT_EQ(event.size(), 28u);
    EXPECT_EQ(fieldAt(event, 4), kEvent);
    send(Bytes().u32(manager).message(kList));
    const auto listed = first.next();
    // Had the event gone to the first client too, its 28 bytes would have been read here before
    // the list answer.
    EXPECT_EQ(listed.size(), 1127u) << "the first client received a relay";
}

TEST_F(DeviceServerTest, ListAnswersEachCameraIn1127BytesWithoutDeviceInfo)
{
    const std::uint32_t manager = registerClient(first);
    send(alive(manager, 1, 'A', 10, 10));
    const std::uint32_t cameraA = fieldAt(first.next(), 16);
    send(alive(manager, 2, 'B', 0, 0));
    const std::uint32_t cameraB = fieldAt(first.next(), 16);

    // The second client registers after both announcements, so no relays stand before the list
    // answers in its slot.
    const std::uint32_t client = registerClient(second);
    send(Bytes().u32(client).message(kList));
    const std::uint32_t expected[2] = {cameraA, cameraB};
    const std::uint8_t marks[2] = {'A', 'B'};
    for (int i = 0; i < 2; ++i) {
        const auto answer = second.next();
        ASSERT_EQ(answer.size(), 1127u);
        EXPECT_EQ(fieldAt(answer, 0), 1127u);
        EXPECT_EQ(fieldAt(answer, 4), kAlive);
        EXPECT_EQ(fieldAt(answer, 8), client);
        // The list carries the server's own camera handle in the field where the announcement had
        // the instance number 1 or 2.
        EXPECT_EQ(fieldAt(answer, 12), expected[i]);
        EXPECT_EQ(answer[16], marks[i]);
        // Offset 1122 is 8 + 4 + 4 + 1106, the DeviceInfo size. It is 0 even for camera A, which
        // was announced with 10 bytes.
        EXPECT_EQ(fieldAt(answer, 1122), 0u);
        EXPECT_EQ(answer[1126], 0);
    }
}

TEST_F(DeviceServerTest, ByebyeRemovesTheCameraAndUnknownOnesAreStillRelayed)
{
    const std::uint32_t manager = registerClient(first);
    send(alive(manager, 1, 'A', 0, 0));
    const std::uint32_t camera = fieldAt(first.next(), 16);
    const std::uint32_t client = registerClient(second);

    sendMarker(0xBAD);
    EXPECT_EQ(fieldAt(second.next(), 8), 0xBADu);
    send(Bytes().u32(camera).message(kByebye));
    EXPECT_EQ(fieldAt(second.next(), 8), camera);

    // The list request goes ahead of the marker, so a camera still kept would be answered first,
    // with the kind of an announcement.
    send(Bytes().u32(client).message(kList));
    sendMarker(0xE0D);
    EXPECT_EQ(fieldAt(second.next(), 4), kByebye) << "a removed camera was still listed";
}

TEST_F(DeviceServerTest, ListRequestOfAnUnknownHandleGetsNothing)
{
    registerClient(first);
    const std::uint32_t client = registerClient(second);
    // Handles grow in steps of 0x10, so the next number after a real one belongs to no client.
    send(Bytes().u32(client + 1).message(kList));
    sendMarker(0x51);
    EXPECT_EQ(fieldAt(second.next(), 8), 0x51u);
}

TEST_F(DeviceServerTest, DeviceInfoPastTheMessageOrWrongSizesAreDropped)
{
    const std::uint32_t manager = registerClient(first);
    registerClient(second);
    // Claims 11 DeviceInfo bytes but carries 10.
    send(alive(manager, 1, 'A', 10, 11));
    // A 12-byte message, far short of the 1126 bytes of the fixed part.
    auto shortHeader = Bytes().u32(1).message(kAlive);
    send(shortHeader);
    auto lying = alive(manager, 1, 'A', 0, 0);
    // Changes the low byte of the header's size: 1126 is 0x466, so the header now says 0x4FF,
    // which is 1279.
    lying[0] = 0xFF;
    send(lying);
    sendMarker(0x52);
    EXPECT_EQ(fieldAt(second.next(), 8), 0x52u) << "a malformed announcement was relayed";
}

TEST_F(DeviceServerTest, AnnouncementsFromAnotherProcessAreRefused)
{
    const std::uint32_t manager = registerClient(first);
    registerClient(second);
    // The child has the same user but another pid, so the pid check is what has to refuse it. It
    // leaves through _exit so that it doesn't run the parent's test teardown.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool sent = WlTestClient::write(serverSlot, alive(manager, 1, 'F', 0, 0))
            && WlTestClient::write(serverSlot, Bytes().u32(0xF00).message(kByebye));
        ::_exit(sent ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child puts its messages ahead of the marker in the server's slot.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    sendMarker(0x53);
    EXPECT_EQ(fieldAt(second.next(), 8), 0x53u) << "a foreign process faked a camera";
}

TEST_F(DeviceServerTest, AnotherUserIsRefusedWhateverPidItsMessagesName)
{
    const std::uint32_t manager = registerClient(first);
    registerClient(second);
    // The pid in a message's name is the writer's choice: this one names the detector's own.
    const MailslotSender forged{::getpid(), 65534};
    const std::vector<std::vector<std::uint8_t>> messages = {
        alive(manager, 1, 'F', 0, 0),
        Bytes().u32(0xF00).message(kByebye),
        Bytes().u32(manager).u32(16).u16(4).u16(0x4002).u32(7).u32(9).message(kEvent),
        Bytes().u32(manager).message(kMainDisconnect),
    };
    // handleMessage is called directly because a message written to the slot would carry this
    // process's real user.
    for (const auto& message : messages) {
        server.handleMessage(message.data(), static_cast<std::uint32_t>(message.size()), forged);
    }
    sendMarker(0x54);
    EXPECT_EQ(fieldAt(second.next(), 8), 0x54u) << "another user's message was relayed";
    // The device manager is still registered: its camera is answered to it.
    send(alive(manager, 0x77, 'A', 0, 0));
    // The relay shows that the second client is still served, and the reply below shows that the
    // forged disconnect did not remove the first.
    EXPECT_EQ(second.next().size(), 1126u);
    const auto reply = first.next();
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(fieldAt(reply, 4), kAliveReply);
    EXPECT_EQ(fieldAt(reply, 12), 0x77u);
}

}  // namespace
