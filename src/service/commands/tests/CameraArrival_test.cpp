#include "camera/CameraStatus.h"
#include "common/framechannel/FrameMessage.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/commands/tests/ProxyProgramStandIn.h"
#include "service/scenes/Scene.h"
#include "service/sources/FrameSourceModifier.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kCameraSlot = 31;

std::vector<uint8_t> Frame()
{
    const std::vector<uint8_t> pixels(8 * 4 * 4, 0x40);
    FrameMessage message;
    EXPECT_TRUE(message.Assign(8, 4, 4, 8 * 4, pixels.data()));
    return {message.Data(), message.Data() + message.Size()};
}

// Two USB cameras opened through proxies 2 and 3 (one shared proxy program), as the connection
// sequence leaves them.
class CameraArrivalTest : public SettingsTest {
protected:
    CameraArrivalTest()
        : program_(2)
    {
        EXPECT_TRUE(manager_.Scenes().CreateScene(Scene::kDefaultSceneId));
        const std::lock_guard lock(manager_.Proxies().Mutex());
        for (int32_t id : {2, 3}) {
            EXPECT_NE(manager_.Proxies().CreateProxy(id, false), nullptr);
            manager_.Cameras().AddProxyCamera("Model", "SER" + std::to_string(id), false, 0, 0,
                "1.0", manager_.ProxyLinks().Link(id));
            // Its first frame gives it a size and places the first camera into the default
            // scene.
            const std::vector<uint8_t> frame = Frame();
            manager_.Proxies().Get(id)->OnFrame(frame.data(), int32_t(frame.size()));
        }
        EXPECT_TRUE(Eventually([this] { return SerialInCameraSlot() == "SER2"; }));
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

}  // namespace
