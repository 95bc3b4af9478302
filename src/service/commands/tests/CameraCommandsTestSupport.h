#pragma once

#include "camera/CameraStatus.h"
#include "common/framechannel/FrameMessage.h"
#include "platform/mfcapture/tests/TempDeviceFolder.h"
#include "service/commands/SceneCameraSources.h"
#include "service/commands/tests/CommandsTestSupport.h"
#include "service/commands/tests/ProxyProgramStandIn.h"
#include "service/sources/FrameSourceModifier.h"

#include <string>
#include <vector>

// The service's cameras and capture devices as the camera commands' tests meet them.

using Type = api::APICommand::CommandType;
using Code = api::APIResponse::ResponseCode;

constexpr char kModel[] = "Norva Oxa R8";
constexpr char kSerial[] = "083021000123";
constexpr char kDevice[] = "Desk Cam";
constexpr int32_t kCameraSlot = 31;

inline std::string DeviceFile(const std::string& name, int32_t width = 64, int32_t height = 48)
{
    return R"({"friendlyName": ")" + name + R"(", "mediaTypes": ["RGB32 )" + std::to_string(width)
        + "x" + std::to_string(height) + R"(@30"]})";
}

inline api::APICommand CameraCommand(Type type, const std::string& model, const std::string& serial)
{
    api::APICommand command;
    command.set_command_type(type);
    api::APICamera& camera = *command.add_cameras();
    camera.set_model_name(model);
    camera.set_serial_number(serial);
    return command;
}

// The service's own camera sources, one USB camera connected through proxy slot 2 (the proxy
// program stood in for) and one simulated capture device plugged in but not open.
class CameraCommandsTest : public CommandsTest {
protected:
    CameraCommandsTest()
        : sources_(manager_->Cameras(), manager_->CaptureDevices())
        , program_(2)
    {
        manager_->SetSceneCameraSources(&sources_);
        devices_.Plug("desk.json", DeviceFile(kDevice));
        const std::lock_guard lock(manager_->Proxies().Mutex());
        EXPECT_NE(manager_->Proxies().JoinProcess(2, ::getpid()), nullptr);
        manager_->Cameras().AddProxyCamera(
            kModel, kSerial, false, 80, 2, "1.2.0", manager_->ProxyLinks().Link(2));
    }
    ~CameraCommandsTest() override { manager_.reset(); }

    ServiceCamera* MakerCamera() { return manager_->Cameras().GetServiceCamera(kModel, kSerial); }
    ICaptureDevice* Device(const std::string& name = kDevice)
    {
        return manager_->CaptureDevices().GetDevice(name);
    }

    // The proxy's first frame gives the camera its size; its first-frame event (the default
    // scene's placement, the camera file saved) has run when this returns.
    void DeliverFrame(int32_t width = 8, int32_t height = 4)
    {
        const std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0x40);
        FrameMessage message;
        ASSERT_TRUE(message.Assign(width, height, 4, size_t(width) * 4, pixels.data()));
        {
            const std::lock_guard lock(manager_->Proxies().Mutex());
            manager_->Proxies().Get(2)->OnFrame(message.Data(), int32_t(message.Size()));
        }
        EXPECT_TRUE(QueuedEventsHandled(*manager_));
    }

    // The device open and delivering frames.
    void StreamDevice(const std::string& name = kDevice)
    {
        EXPECT_EQ(
            Answer(CameraCommand(api::APICommand::CAMERA_OPEN_SESSION, name, name)).response_code(),
            api::APIResponse::SUCCESS);
        EXPECT_EQ(
            Answer(CameraCommand(api::APICommand::CAMERA_START_STREAM, name, name)).response_code(),
            api::APIResponse::SUCCESS);
        EXPECT_TRUE(Eventually([&] {
            ICaptureDevice* device = Device(name);
            return device != nullptr && !device->GetGeometry()->IsEmpty();
        }));
    }

    IFrameSource* SourceAt(int32_t scene, int32_t z)
    {
        Scene* found = manager_->Scenes().GetScene(scene);
        const std::lock_guard edit(found->EditLock());
        FrameSourceModifier* modifier = found->GetLayout(z);
        return modifier == nullptr ? nullptr : modifier->GetSource();
    }

    // The commands the proxy program received beyond the pid question and the frame-rate
    // control, which a camera that no scene reads asks for on its own.
    std::vector<api::APICommand> ProxyCommands()
    {
        std::vector<api::APICommand> commands;
        for (const api::APICommand& command : program_.Received()) {
            if (command.command_type() != api::APICommand::PROXY_GET_PID
                && command.command_type() != api::APICommand::PROXY_FPS_CONTROL) {
                commands.push_back(command);
            }
        }
        return commands;
    }

    TempDeviceFolder devices_;
    SceneCameraSources sources_;
    ProxyProgramStandIn program_;
};
