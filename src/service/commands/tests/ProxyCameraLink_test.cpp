#include "common/framechannel/FrameMessage.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "common/testsupport/TakenPort.h"
#include "service/commands/ServiceProxyTable.h"
#include "service/commands/tests/ProxyProgramStandIn.h"
#include "service/sources/ServiceCameraManager.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kSlot = 2;
const ImageGeometry kFrame = ImageGeometry::Bgra(8, 4);

std::vector<uint8_t> Frame(uint8_t value)
{
    const std::vector<uint8_t> pixels(kFrame.ByteSize(), value);
    FrameMessage message;
    EXPECT_TRUE(message.Assign(
        int32_t(kFrame.width), int32_t(kFrame.height), 4, kFrame.bytesPerRow, pixels.data()));
    // Copied out, because the message and its buffer end with this function.
    return {message.Data(), message.Data() + message.Size()};
}

// The first byte of the camera's newest frame; -1 when it has none of the frame's size.
int FirstByte(ServiceCamera& camera)
{
    const uint8_t* pixels = camera.Lock(kFrame, 0);
    if (pixels == nullptr) {
        return -1;
    }
    // Read before Unlock, after which the pixels may no longer be used. A null from Lock needs no
    // Unlock.
    const int value = pixels[0];
    camera.Unlock(pixels, 0);
    return value;
}

class ProxyCameraLinkTest : public SettingsTest {
protected:
    ProxyCameraLinkTest()
    {
        cameras_.SetProxyTable(&table_);
        const std::lock_guard lock(proxies_.Mutex());
        proxy_ = proxies_.JoinProcess(kSlot, ::getpid());
    }
    ~ProxyCameraLinkTest() override
    {
        const std::lock_guard lock(proxies_.Mutex());
        // The cameras go while the table is still set; only then is the pointer to it cleared.
        cameras_.DestroyAllCameras();
        cameras_.SetProxyTable(nullptr);
    }

    ServiceCamera* AddCamera()
    {
        const std::lock_guard lock(proxies_.Mutex());
        return cameras_.AddProxyCamera("Model", "SER1", false, 0, 0, "1.0", table_.Link(kSlot));
    }

    void SendFrame(uint8_t value)
    {
        const std::vector<uint8_t> frame = Frame(value);
        proxy_->OnFrame(frame.data(), int32_t(frame.size()));
    }

    // Declared first, so it already listens when the constructor joins the proxy and is destroyed
    // after everything that talks to it.
    ProxyProgramStandIn program_{kSlot};
    ProxyManager proxies_;
    ServiceProxyTable table_{proxies_};
    ServiceCameraManager cameras_;
    // Belongs to proxies_. It must not be used once the slot has been released.
    Proxy* proxy_ = nullptr;
};

TEST_F(ProxyCameraLinkTest, TheProxysFramesReachTheCameraItOpened)
{
    ASSERT_NE(proxy_, nullptr);
    ServiceCamera* camera = AddCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(table_.Link(kSlot)->GetCamera(), camera);
    EXPECT_EQ(table_.Link(kSlot)->ModelName(), "Model");
    EXPECT_EQ(table_.Link(kSlot)->SerialNumber(), "SER1");
    EXPECT_EQ(camera->GetProxy()->GetProxyId(), kSlot);

    SendFrame(0x5a);
    EXPECT_EQ(FirstByte(*camera), 0x5a);
    // A message that is no whole frame leaves the newest frame as it was.
    const std::vector<uint8_t> cut = Frame(0x11);
    // One byte short of the whole message, so 0x11 must not replace 0x5a.
    proxy_->OnFrame(cut.data(), int32_t(cut.size()) - 1);
    EXPECT_EQ(FirstByte(*camera), 0x5a);
}

TEST_F(ProxyCameraLinkTest, AnEndedProxyLeavesTheCameraKnownWithoutAProxy)
{
    ASSERT_NE(proxy_, nullptr);
    ServiceCamera* camera = AddCamera();
    {
        const std::lock_guard lock(proxies_.Mutex());
        proxies_.DestroyProxy(kSlot, false);
    }
    EXPECT_EQ(camera->GetProxy(), nullptr);
    EXPECT_EQ(table_.Link(kSlot)->GetCamera(), nullptr);
    EXPECT_EQ(cameras_.GetServiceCamera("Model", "SER1"), camera);
}

TEST_F(ProxyCameraLinkTest, CamerasLetGoDetachFromTheirProxyAndReleaseItsSlot)
{
    ASSERT_NE(proxy_, nullptr);
    AddCamera();
    {
        const std::lock_guard lock(proxies_.Mutex());
        cameras_.DestroyAllCameras();
        // Letting the camera go also ends its proxy, so the slot is empty again.
        EXPECT_EQ(proxies_.Get(kSlot), nullptr);
    }
    EXPECT_EQ(table_.Link(kSlot)->GetCamera(), nullptr);
    EXPECT_EQ(cameras_.GetServiceCamera("Model", "SER1"), nullptr);
}

// A port another process listens on is given back, and the frame channel listens on a fresh one
// of the pool.
TEST_F(ProxyCameraLinkTest, AFrameChannelOnATakenPortListensOnAFreshOne)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the pool's ports need root to listen on";
    }
    ASSERT_NE(proxy_, nullptr);
    AddCamera();
    const std::string channel = ChannelName("CameraProxy.Model.SER1");
    const int port = FreePort();
    ChannelRegistry::Instance().Assign(channel, port);
    const TakenPort squatter(port);
    // If the port were not really taken, the listener could simply use it and the test would show
    // nothing.
    ASSERT_TRUE(squatter.Held());
    EXPECT_TRUE(proxy_->StartFrameListener());
    const int fresh = ChannelRegistry::Instance().Lookup(channel);
    EXPECT_NE(fresh, port);
    EXPECT_GE(fresh, ChannelRegistry::kFirstPoolPort);
    // Failing to take the fresh port is the wanted outcome: it shows that the frame channel is
    // listening on it.
    const TakenPort probe(fresh);
    EXPECT_FALSE(probe.Held());
    proxy_->StopFrameListener();
    // The registry is shared by the whole process, so the entry would otherwise remain for later
    // tests.
    ChannelRegistry::Instance().Release(channel);
}

}  // namespace
