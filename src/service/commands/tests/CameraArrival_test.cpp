#include "OxwServiceAPI.pb.h"
#include "camera/CameraStatus.h"
#include "common/events/CameraEvent.h"
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/ChannelNames.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/FakePeer.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/commands/tests/ProxyProgramStandIn.h"
#include "service/scenes/Scene.h"
#include "service/sources/FrameSourceModifier.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace api = oxwservice::common::protobuf;

constexpr int32_t kCameraSlot = 31;

std::vector<uint8_t> Frame()
{
    const std::vector<uint8_t> pixels(8 * 4 * 4, 0x40);
    FrameMessage message;
    EXPECT_TRUE(message.Assign(8, 4, 4, 8 * 4, pixels.data()));
    return {message.Data(), message.Data() + message.Size()};
}

// The camera events the user interface got.
std::vector<api::APICamera> CameraEvents(FakePeer& ui)
{
    std::vector<api::APICamera> events;
    for (const api::APICommand& command : ui.Commands()) {
        if (command.command_type() == api::APICommand::CAMERA_EVENT && command.cameras_size() > 0) {
            events.push_back(command.cameras(0));
        }
    }
    return events;
}

// Two USB cameras opened through proxies 2 and 3 (one shared proxy program), as the connection
// sequence leaves them.
class CameraArrivalTest : public SettingsTest {
protected:
    CameraArrivalTest()
        : program_(2)
    {
        EXPECT_TRUE(manager_.Scenes().CreateScene(Scene::kDefaultSceneId));
        for (int32_t id : {2, 3}) {
            Proxy* proxy = nullptr;
            {
                const std::lock_guard lock(manager_.Proxies().Mutex());
                proxy = manager_.Proxies().JoinProcess(id, ::getpid());
                EXPECT_NE(proxy, nullptr);
                manager_.Cameras().AddProxyCamera("Model", "SER" + std::to_string(id), false, 0, 0,
                    "1.0", manager_.ProxyLinks().Link(id));
            }
            // Its first frame, delivered as the proxy's thread does without the table's mutex,
            // gives it a size and places the first camera into the default scene, which takes
            // that mutex.
            const std::vector<uint8_t> frame = Frame();
            proxy->OnFrame(frame.data(), int32_t(frame.size()));
        }
        EXPECT_TRUE(Eventually([this] { return SerialInCameraSlot() == "SER2"; }));
        // Both first frames have been handled: no late placement meets the test.
        EXPECT_TRUE(Eventually([this] {
            int connected = 0;
            for (const api::APICamera& event : CameraEvents(ui_)) {
                connected += event.event() == api::APICamera::CONNECTED ? 1 : 0;
            }
            return connected == 2;
        }));
        // The second camera's first-frame event has run too, so it cannot place the camera later
        // behind the test's back.
        EXPECT_TRUE(QueuedEventsHandled(manager_));
    }

    // The camera in the default scene's camera slot; empty when the slot is empty.
    std::string SerialInCameraSlot()
    {
        Scene* scene = manager_.Scenes().GetScene(Scene::kDefaultSceneId);
        const std::lock_guard edit(scene->EditLock());
        FrameSourceModifier* modifier = scene->GetLayout(kCameraSlot);
        if (modifier == nullptr || modifier->GetSource() == nullptr) {
            return "";
        }
        return static_cast<Camera*>(modifier->GetSource())->GetSerialNumber();
    }

    // After the manager, whose channel names would take the stand-in's channel over.
    APICommandManager manager_;
    ProxyProgramStandIn program_;
    FakePeer ui_{kCameraEventChannel, kRequestReplyMode};
};

TEST_F(CameraArrivalTest, TheDefaultSceneShowsOneCameraInItsCameraSlot)
{
    // The second camera finds the slot taken.
    EXPECT_FALSE(manager_.FitCameraToScene(0, "Model", "SER3", false));
    EXPECT_EQ(SerialInCameraSlot(), "SER2");
    EXPECT_FALSE(manager_.FitCameraToScene(0, "Model", "UNKNOWN", false));
}

TEST_F(CameraArrivalTest, ADepartedCamerasSlotGoesToTheNextConnectedCamera)
{
    EXPECT_EQ(manager_.HandleCameraDisconnected("Model", "SER2"), 2);
    EXPECT_EQ(SerialInCameraSlot(), "SER3");
    ServiceCamera* departed = manager_.Cameras().GetServiceCamera("Model", "SER2");
    ASSERT_NE(departed, nullptr);
    EXPECT_EQ(departed->GetProxy(), nullptr);
    EXPECT_EQ(departed->GetStatus(), kCameraDisconnected);
    {
        const std::lock_guard lock(manager_.Proxies().Mutex());
        EXPECT_EQ(manager_.Proxies().Get(2), nullptr);
        EXPECT_NE(manager_.Proxies().Get(3), nullptr);
    }

    // The last camera leaves: removed, and with no capture device to stand in, nothing refills.
    EXPECT_EQ(manager_.HandleCameraDisconnected("Model", "SER3"), 1);
    EXPECT_EQ(SerialInCameraSlot(), "");
    // A camera that is not in the default scene leaves it as it was.
    EXPECT_EQ(manager_.HandleCameraDisconnected("Model", "SER2"), 0);
}

TEST_F(CameraArrivalTest, RefillReportsWhetherTheSlotWasReallyFilled)
{
    // The slot already holds a camera: another connected camera exists, but none is placed.
    EXPECT_FALSE(manager_.RefillDefaultScene("Model", "SER3"));
    EXPECT_EQ(SerialInCameraSlot(), "SER2");
}

// A camera the SDK reports while the shared USB proxy program runs in slot 2 (so the next slot
// needs no program of its own), with the user interface listening for camera events.
class CameraConnectionTest : public SettingsTest {
protected:
    static constexpr char kSerial[] = "SER9";

    CameraConnectionTest()
        : program_(2)
    {
        EXPECT_TRUE(manager_.Scenes().CreateScene(Scene::kDefaultSceneId));
        program_.OfferCamera("Model", kSerial);
        // The camera's frame channel on a port of its own, not one of the fixed pool.
        ChannelRegistry::Instance().Assign(
            ChannelName(std::string("CameraProxy.Model.") + kSerial), FreePort());
        manager_.SetReady(true);
        const std::lock_guard lock(manager_.Proxies().Mutex());
        EXPECT_NE(manager_.Proxies().JoinProcess(2, ::getpid()), nullptr);
    }
    ~CameraConnectionTest() override { HeadlessMode::SetHeadless(false); }

    // Every USB proxy slot taken.
    void TakeAllUsbSlots()
    {
        const std::lock_guard lock(manager_.Proxies().Mutex());
        for (int32_t id = 3; id <= 6; ++id) {
            EXPECT_NE(manager_.Proxies().CreateProxy(id, false), nullptr);
        }
    }

    void CreateStreamRequest()
    {
        api::APICommand command;
        command.set_command_type(api::APICommand::STREAM_REQUEST_CREATE);
        api::APIStreamRequest& request = *command.add_stream_requests();
        request.set_host_pid(4242);
        request.set_host_description("Zoom.exe");
        const std::string bytes = command.SerializeAsString();
        api::APIResponse response;
        ASSERT_TRUE(response.ParseFromString(
            manager_.Answer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
        ASSERT_EQ(response.response_code(), api::APIResponse::SUCCESS);
    }

    bool Opened()
    {
        const std::lock_guard lock(manager_.Proxies().Mutex());
        ServiceCamera* camera = manager_.Cameras().GetServiceCamera("Model", kSerial);
        return camera != nullptr && camera->GetProxy() != nullptr
            && !camera->GetGeometry()->IsEmpty();
    }

    APICommandManager manager_;
    ProxyProgramStandIn program_;
    FakePeer ui_{kCameraEventChannel, kRequestReplyMode};
};

struct ConnectionCase {
    const char* name;
    bool headless;
    bool streamRequest;
    bool dynamicDrivers;
    bool allUsbSlotsTaken;
    // What HandleCameraConnected answers: false asks for a streaming_rejected event.
    bool result;
    bool opened;
};

void PrintTo(const ConnectionCase& row, std::ostream* out)
{
    *out << row.name;
}

class CameraConnectionRuleTest : public CameraConnectionTest,
                                 public testing::WithParamInterface<ConnectionCase> { };

TEST_P(CameraConnectionRuleTest, HeadlessRuleAndFreeProxyIdDecideWhetherTheCameraOpens)
{
    const ConnectionCase& row = GetParam();
    if (row.streamRequest) {
        CreateStreamRequest();
    }
    if (row.allUsbSlotsTaken) {
        TakeAllUsbSlots();
    }
    HeadlessMode::SetHeadless(row.headless);
    ServiceSettings::EnableDynamicDrivers = row.dynamicDrivers;

    EXPECT_EQ(manager_.HandleCameraConnected(false), row.result);
    EXPECT_EQ(program_.Received(api::APICommand::CAMERA_OPEN_SESSION), row.opened ? 1 : 0);
    EXPECT_EQ(Opened(), row.opened);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraConnectionRuleTest,
    testing::Values(
        ConnectionCase{"HeadlessWithoutClientsIgnoresIt", true, false, false, false, true, false},
        ConnectionCase{"HeadlessWithAClientOpensIt", true, true, false, false, true, true},
        ConnectionCase{"HeadlessWithDynamicDriversOpensIt", true, false, true, false, true, true},
        ConnectionCase{"NotHeadlessOpensIt", false, false, false, false, true, true},
        ConnectionCase{"NoFreeProxyIdRejectsIt", false, false, false, true, false, false},
        ConnectionCase{
            "NoFreeProxyIdWhileHeadlessIsNoRejection", true, true, false, true, true, false},
        // Headless without clients ignores the camera before it looks for a free id.
        ConnectionCase{
            "HeadlessWithoutClientsIgnoresItFirst", true, false, false, true, true, false}),
    [](const testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

TEST_F(CameraConnectionTest, TheOpenedCameraTakesTheDefaultSceneAndTheInterfaceIsTold)
{
    EXPECT_TRUE(manager_.HandleCameraConnected(false));
    ASSERT_TRUE(Eventually([this] {
        for (const api::APICamera& event : CameraEvents(ui_)) {
            if (event.event() == api::APICamera::CONNECTED && event.default_scene_event() == 1) {
                return event.serial_number() == kSerial;
            }
        }
        return false;
    }));
    Scene* scene = manager_.Scenes().GetScene(Scene::kDefaultSceneId);
    const std::lock_guard edit(scene->EditLock());
    FrameSourceModifier* modifier = scene->GetLayout(kCameraSlot);
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(static_cast<Camera*>(modifier->GetSource())->GetSerialNumber(), kSerial);
}

TEST_F(CameraConnectionTest, ACameraWithoutAFreeProxyIdIsReportedAsRejected)
{
    TakeAllUsbSlots();
    manager_.AddEvent(std::make_unique<CameraEvent>(CameraEvent::kConnection, "", ""));
    ASSERT_TRUE(ui_.WaitFor(1));
    const std::vector<api::APICamera> events = CameraEvents(ui_);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event(), api::APICamera::CONNECTED);
    EXPECT_TRUE(events[0].streaming_rejected());
    EXPECT_EQ(program_.Received(api::APICommand::CAMERA_OPEN_SESSION), 0);
}

}  // namespace
