/*
 * Exercises the device manager against a CCvxUpnpDeviceServer over mailslots, with fake instances
 * in place of connected cameras. The fixture fills an Environment with lambdas that record what
 * the manager asks for, and start() attaches the manager first and an SDK client second. Tests
 * then drive the manager directly and check the relayed bytes, the counters in Record and the
 * manager's own state. Values that the lambdas read through the fixture can change after start(),
 * while env itself is copied when the manager is built.
 */
#include "upnp/manager/wsCDeviceMngr.h"

#include "upnp/server/CCvxUpnpDeviceServer.h"
#include "upnp/server/tests/WlTestClient.h"

#include <atomic>
#include <unistd.h>

namespace {

// Message kinds as they stand at offset 4, behind the total size at offset 0.
constexpr std::uint32_t kCompatible = 0x3000010;
constexpr std::uint32_t kAlive = 0x3000040;
constexpr std::uint32_t kAliveReply = 0x3000050;
constexpr std::uint32_t kByebye = 0x3000060;
constexpr std::uint32_t kEvent = 0x3000070;

// Outlives the fake instances, so a test can still read the counts after the manager has destroyed
// them.
struct Record {
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> shutdowns{0};
    std::atomic<std::uint32_t> fromMain{0};
};

// Stands in for a camera: connecting fills in 20 bytes of device information and then returns the
// result the test chose, even when that result is a refusal.
class FakeInstance : public upnp::CameraInstanceLink {
public:
    FakeInstance(Record& record, std::wstring udn, upnp::DetectorResult connect)
        : record_(record)
        , udn_(std::move(udn))
        , connect_(connect)
    {
        ++record_.made;
    }
    ~FakeInstance() override { ++record_.destroyed; }
    std::wstring udn() const override { return udn_; }
    std::uint32_t handle() const override { return 0xCA0; }
    upnp::DetectorResult getDeviceInfoData(
        upnp::DevInfoTblData* record, std::vector<std::uint8_t>* deviceInfo) override
    {
        record->modelName[0] = u'X';
        deviceInfo->assign(20, 0x44);
        return connect_;
    }
    void setCameraInsFromMain(std::uint32_t handle) override { record_.fromMain = handle; }
    std::uint32_t cameraInsFromMain() const override { return record_.fromMain; }
    void notifyShutdown() override { ++record_.shutdowns; }

private:
    Record& record_;
    std::wstring udn_;
    upnp::DetectorResult connect_;
};

// Only data1 of the UDN differs between marks, which is enough for the manager to see separate
// cameras.
upnp::UpnpDevInfo device(std::uint8_t mark, bool alive)
{
    upnp::UpnpDevInfo info;
    info.bAlive = alive ? 1 : 0;
    info.udn.data1 = mark;
    return info;
}

class DeviceMngrTest : public ::testing::Test {
protected:
    DeviceMngrTest()
    {
        // The mutex has to exist before init(), which opens it by name and fails without it.
        mutex = Sync::CreateMutex(false, ObjectName(Utf8ToWide(mutexName)));
        env.serverSlot = Utf8ToWide(serverSlot);
        env.recvSlot = Utf8ToWide(testSlotName("wirelesslib"));
        env.shutdownMutex = Utf8ToWide(mutexName);
        env.replyWaitMs = 10000;
        // Runs while the manager holds its camera lock, so it must not call back into
        // cameraCount().
        env.makeInstance = [this](upnp::wsCDeviceMngr&, const std::wstring& user,
                               const upnp::UpnpDevInfo& info) {
            users.push_back(user);
            return std::make_unique<FakeInstance>(record, GuidToString(info.udn), connectResult);
        };
        env.reportGone = [this](const Guid&) { ++gone; };
        env.isLogon = [](std::wstring* user) {
            *user = L"alice";
            return true;
        };
        env.acceptMax = [this](std::uint32_t* value) {
            *value = acceptMax;
            return true;
        };
        env.launchExePath = [this] { return launchPath; };
        env.runAsUser = [this](const std::wstring& path, const std::wstring& user) {
            launched.push_back(path + L"|" + user);
            return true;
        };
    }

    // The manager attached, then an SDK client that hears the relays.
    void start()
    {
        // The manager takes its copy of env here, so a test has to replace callbacks before it
        // calls start().
        manager = std::make_unique<upnp::wsCDeviceMngr>(env);
        ASSERT_EQ(manager->init(), 1);
        // The client gives the server its slot name. The 20-byte answer is read here so that the
        // test's first sdk.next() returns a relayed message.
        ASSERT_TRUE(WlTestClient::write(
            serverSlot, Bytes().u32(0x00010001).text(sdk.name(), 260).message(kCompatible)));
        ASSERT_EQ(sdk.next().size(), 20u);
    }

    // Builds a service control message; code 13 with type 4 stops connections and with type 7
    // allows them again. The last value is the session id.
    std::vector<std::uint8_t> control(std::uint32_t code, std::uint32_t type)
    {
        return Bytes().u32(20).u32(code).u32(type).u32(8).u32(1).message(0x3000080);
    }

    std::string serverSlot = testSlotName("mngr-mainserver");
    std::string mutexName = "oxw-test-shutdown-" + std::to_string(::getpid());
    Sync::SyncHandle mutex;
    CCvxUpnpDeviceServer server{Utf8ToWide(serverSlot)};
    WlTestClient sdk{testSlotName("mngr-sdk")};
    upnp::wsCDeviceMngr::Environment env;
    Record record;
    upnp::DetectorResult connectResult = upnp::kResultOk;
    std::uint32_t acceptMax = 1;
    std::wstring launchPath;
    std::vector<std::wstring> users;
    std::vector<std::wstring> launched;
    std::atomic<int> gone{0};
    // Declared last and so destroyed first: its exit() still sends to the server, and its
    // instances still count into record.
    std::unique_ptr<upnp::wsCDeviceMngr> manager;
};

// init() opens the mutex but does not create it, so an unknown name makes it return 0 before it
// starts a slot.
TEST_F(DeviceMngrTest, InitFailsWithoutTheShutdownMutex)
{
    env.shutdownMutex = L"oxw-test-no-such-mutex";
    upnp::wsCDeviceMngr lone(env);
    EXPECT_EQ(lone.init(), 0);
}

TEST_F(DeviceMngrTest, CameraIsAnnouncedAndItsEndIsTwoByebyes)
{
    start();
    manager->upnpNotification(device(1, true));
    const auto alive = sdk.next();
    // The 1126 fixed bytes are followed by the 20 bytes from FakeInstance; the last fixed field,
    // at 1122, holds that length.
    ASSERT_EQ(alive.size(), 1126u + 20u);
    EXPECT_EQ(fieldAt(alive, 4), kAlive);
    EXPECT_EQ(fieldAt(alive, 12), 0xCA0u);
    EXPECT_EQ(fieldAt(alive, 1122), 20u);
    EXPECT_NE(record.fromMain.load(), 0u);
    EXPECT_EQ(manager->cameraCount(), 1u);
    EXPECT_EQ(users, std::vector<std::wstring>{L"alice"});

    manager->upnpNotification(device(1, false));
    const auto first = sdk.next();
    const auto second = sdk.next();
    EXPECT_EQ(fieldAt(first, 4), kByebye);
    // The first byebye carries the server's handle for the camera, the second the detector's own.
    EXPECT_EQ(fieldAt(first, 8), record.fromMain.load());
    EXPECT_EQ(fieldAt(second, 4), kByebye);
    EXPECT_EQ(fieldAt(second, 8), 0xCA0u);
    EXPECT_EQ(record.destroyed.load(), 1);
    EXPECT_EQ(manager->cameraCount(), 0u);
}

// One camera fills an acceptMax of 1, so the second is reported gone before makeInstance is
// reached.
TEST_F(DeviceMngrTest, SecondCameraBeyondAcceptMaxIsNeverOpened)
{
    start();
    manager->upnpNotification(device(1, true));
    manager->upnpNotification(device(2, true));
    EXPECT_EQ(record.made.load(), 1);
    EXPECT_EQ(gone.load(), 1);
}

// The cancelled result ends the arrival before anything is announced, and the entry already made
// is taken out again.
TEST_F(DeviceMngrTest, CameraThatIsNotConnectableIsReleased)
{
    connectResult = upnp::kResultCancelled;
    start();
    manager->upnpNotification(device(1, true));
    EXPECT_EQ(record.destroyed.load(), 1);
    EXPECT_EQ(manager->cameraCount(), 0u);
}

TEST_F(DeviceMngrTest, LaunchPathNonStartsNothing)
{
    const struct {
        std::wstring path;
        std::vector<std::wstring> launched;
    } cases[] = {{L"NON", {}}, {L"/opt/app", {L"/opt/app|alice"}}};
    // The first camera stays connected while the second arrives, so the limit must be 2. Each
    // needs its own mark because a known UDN returns before the launch step.
    acceptMax = 2;
    start();
    std::uint8_t mark = 1;
    for (const auto& c : cases) {
        launchPath = c.path;
        launched.clear();
        manager->upnpNotification(device(mark++, true));
        EXPECT_EQ(launched, c.launched);
    }
}

TEST_F(DeviceMngrTest, StrayReplyDoesNotBlockTheNextCamera)
{
    start();
    const MailslotSender self{::getpid(), ::geteuid()};
    const auto stray = Bytes().u32(0).u32(1).u32(2).message(kAliveReply);
    manager->handleMessage(stray.data(), static_cast<std::uint32_t>(stray.size()), self);
    manager->upnpNotification(device(1, true));
    EXPECT_EQ(fieldAt(sdk.next(), 4), kAlive);
    EXPECT_EQ(manager->cameraCount(), 1u);
}

TEST_F(DeviceMngrTest, PtpEventIsTwentyFourBytesAndFourPerParameter)
{
    start();
    ASSERT_EQ(manager->commSendPtpEventWl(0x77, 0x4006, 9, {1, 2, 3}), upnp::kResultOk);
    const auto event = sdk.next();
    ASSERT_EQ(event.size(), 24u + 12u);
    EXPECT_EQ(fieldAt(event, 4), kEvent);
    EXPECT_EQ(fieldAt(event, 8), 0x77u);
    // The container length is 12 plus 4 for each of the 3 parameters. The third parameter sits at
    // 24 + 2 * 4 = 32.
    EXPECT_EQ(fieldAt(event, 12), 24u);
    EXPECT_EQ(event[16], 4);
    EXPECT_EQ(fieldAt(event, 20), 9u);
    EXPECT_EQ(fieldAt(event, 32), 3u);
}

TEST_F(DeviceMngrTest, SuspendGivesCamerasUpAndResumeAllowsThemAgain)
{
    start();
    manager->upnpNotification(device(1, true));
    const MailslotSender self{::getpid(), ::geteuid()};
    const auto suspend = control(13, 4);
    manager->handleMessage(suspend.data(), static_cast<std::uint32_t>(suspend.size()), self);
    EXPECT_FALSE(manager->connectionAllowed());
    EXPECT_EQ(record.shutdowns.load(), 1);
    const auto resume = control(13, 7);
    manager->handleMessage(resume.data(), static_cast<std::uint32_t>(resume.size()), self);
    EXPECT_TRUE(manager->connectionAllowed());
}

TEST_F(DeviceMngrTest, ControlFromAnotherUserIsRefused)
{
    start();
    const MailslotSender stranger{::getpid() + 1, ::geteuid() + 1};
    // A uid at the top of its range would wrap to 0, which is root and therefore accepted.
    if (::geteuid() + 1 == 0) {
        GTEST_SKIP();
    }
    const auto suspend = control(13, 4);
    manager->handleMessage(suspend.data(), static_cast<std::uint32_t>(suspend.size()), stranger);
    EXPECT_TRUE(manager->connectionAllowed());
    const auto end = Bytes().message(0);
    manager->handleMessage(end.data(), static_cast<std::uint32_t>(end.size()), stranger);
    // Had the forced end been obeyed, waitReply would fail and the camera would be released,
    // leaving a count of 0.
    manager->upnpNotification(device(1, true));
    EXPECT_EQ(manager->cameraCount(), 1u) << "a stranger ended the detector";
}

TEST_F(DeviceMngrTest, OtherUsersLogoffChangesNothing)
{
    env.sessionOfUser = [](const std::wstring&, std::uint32_t* session, bool* active) {
        *session = 5;
        *active = true;
        return true;
    };
    start();
    manager->upnpNotification(device(1, true));
    const MailslotSender self{::getpid(), ::geteuid()};
    // Session 9 logs off while the remembered user's session is 5, so type 6 leads to no action.
    const auto logoff = Bytes().u32(20).u32(14).u32(6).u32(8).u32(9).message(0x3000080);
    manager->handleMessage(logoff.data(), static_cast<std::uint32_t>(logoff.size()), self);
    EXPECT_TRUE(manager->connectionAllowed());
    EXPECT_EQ(record.shutdowns.load(), 0);
}

}  // namespace
