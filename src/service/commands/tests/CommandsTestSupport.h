/*
 * Gives command tests a manager in their own process, fake camera sources and short builders for
 * protobuf commands. A test builds a command with a static helper and passes it to Answer, which
 * serializes it, hands the bytes to the manager and parses the reply. The test then looks at the
 * response, at a scene's slot or at what the fakes recorded. FakeCameraSources owns the sources it
 * hands out, and the manager works on it through a plain pointer, so it has to outlive the
 * manager.
 */
#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/events/Event.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/ISceneCameraSources.h"
#include "service/scenes/tests/FakeSource.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace api = oxwservice::common::protobuf;

// Waits until the predicate holds, up to ten seconds.
template <typename Predicate> bool Eventually(Predicate predicate)
{
    // The steady clock keeps the limit at ten seconds even if the system time is changed
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        // The predicate is asked before the clock, so a condition that already holds returns at
        // once. The limit is looked at only between two calls: a predicate that blocks can make
        // the wait longer.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until the events queued so far have been handled: a marker queued behind them has run.
inline bool QueuedEventsHandled(APICommandManager& manager)
{
    // Sets its flag when the queue sends it. That says something about earlier events only because
    // the queue hands them on in order.
    struct Marker final : Event {
        explicit Marker(std::shared_ptr<std::atomic<bool>> ran)
            : Event(0, 0)
            , ran(std::move(ran))
        { }
        void Send() override { ran->store(true); }
        std::shared_ptr<std::atomic<bool>> ran;
    };
    // Shared between this function and the marker: after a timeout the marker may still be queued,
    // and its later Send must not write to a local variable that is gone.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    manager.AddEvent(std::make_unique<Marker>(ran));
    return Eventually([&ran] { return ran->load(); });
}

// Cameras and capture devices made of fake sources, with the effects switched on them.
class FakeCameraSources final : public ISceneCameraSources {
public:
    // The reference stays valid until a camera with the same model and serial number is added,
    // which replaces and destroys this one.
    FakeSource& AddCamera(const std::string& model, const std::string& serial)
    {
        auto source = std::make_unique<FakeSource>(SourceType::Camera, 640, 360);
        source->id = model + "." + serial;
        // Taken before the move. Moving the unique_ptr hands over the pointer and leaves the
        // object where it is.
        FakeSource& camera = *source;
        cameras_[source->id] = std::move(source);
        return camera;
    }
    FakeSource& AddDevice(const std::string& name)
    {
        auto source = std::make_unique<FakeSource>(SourceType::CaptureDevice, 640, 480);
        // The id is the name twice, so "Cam" becomes "Cam.Cam", while the map below is keyed by
        // the bare name that FindCaptureDevice gets.
        source->id = name + "." + name;
        FakeSource& device = *source;
        devices_[name] = std::move(source);
        return device;
    }

    IFrameSource* FindCamera(const std::string& model, const std::string& serial) override
    {
        const auto found = cameras_.find(model + "." + serial);
        return found == cameras_.end() ? nullptr : found->second.get();
    }
    IFrameSource* FindCaptureDevice(const std::string& name) override
    {
        const auto found = devices_.find(name);
        return found == devices_.end() ? nullptr : found->second.get();
    }
    void SaveCameras() override { ++cameraSaves; }
    void SaveDevices() override { ++deviceSaves; }
    std::vector<std::string> OpenDeviceNames() override
    {
        std::vector<std::string> names;
        for (const auto& [name, device] : devices_) {
            // A closed device stays in the map, so FindCaptureDevice still finds it; it is only
            // left out of this list. Adding it again does not reopen it, as no method here takes a
            // name out of closedSessions.
            if (!closedSessions.contains(name)) {
                names.push_back(name);
            }
        }
        return names;
    }
    void CloseDeviceSession(const std::string& name) override { closedSessions.insert(name); }
    void ForEachEffectSource(const std::function<void(IFrameSource& source)>& visit) override
    {
        for (auto& [id, camera] : cameras_) {
            visit(*camera);
        }
        for (auto& [name, device] : devices_) {
            visit(*device);
        }
    }
    void EnableBackgroundEffect(IFrameSource& source, bool on) override
    {
        // Kept as a set of ids: switching on twice leaves one entry, and switching off an effect
        // that is not on changes nothing.
        if (on) {
            effects.insert(source.GetId());
        } else {
            effects.erase(source.GetId());
        }
    }
    bool HasBackgroundEffect(IFrameSource& source) override
    {
        return effects.contains(source.GetId());
    }

    // Ids of the sources whose effect is open.
    std::set<std::string> effects;
    std::set<std::string> closedSessions;
    // Saving only counts here, so a test can tell whether and how often a command asked for it.
    int cameraSaves = 0;
    int deviceSaves = 0;

private:
    std::map<std::string, std::unique_ptr<FakeSource>> cameras_;
    std::map<std::string, std::unique_ptr<FakeSource>> devices_;
};

// A ready command manager, headless so that it sends no events, with fake cameras.
class CommandsTest : public SettingsTest {
protected:
    CommandsTest()
    {
        // Set before the manager is made, so that it is headless from its construction on.
        HeadlessMode::SetHeadless(true);
        manager_ = std::make_unique<APICommandManager>();
        manager_->SetSceneCameraSources(&cameras_);
        manager_->SetReady(true);
    }
    ~CommandsTest() override
    {
        // Destroyed here and not with the members, so that the manager is still headless while it
        // shuts down.
        manager_.reset();
        HeadlessMode::SetHeadless(false);
    }

    api::APIResponse Answer(const api::APICommand& command)
    {
        const std::string bytes = command.SerializeAsString();
        api::APIResponse response;
        // A reply that does not parse marks the test as failed but does not stop it; the caller
        // then goes on with whatever was read.
        EXPECT_TRUE(response.ParseFromString(manager_->Answer(
            reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()))));
        return response;
    }

    // The scene is entry 0 of the command. Helpers below add streams or cameras to the same
    // command.
    static api::APICommand SceneCommand(
        api::APICommand::CommandType type, int32_t id, int32_t z = 0)
    {
        api::APICommand command;
        command.set_command_type(type);
        api::APIScene& scene = *command.add_scenes();
        scene.set_id(id);
        scene.set_source_zorder(z);
        return command;
    }

    // Tests pass id 0 for commands that concern all streams, such as listing, saving or loading.
    static api::APICommand StreamCommand(api::APICommand::CommandType type, int32_t id)
    {
        api::APICommand command;
        command.set_command_type(type);
        command.add_input_streams()->set_id(id);
        return command;
    }

    // One opaque frame as frame_buffer holds it: width, height, 4, then the rows.
    static std::string FrameBuffer(int32_t width, int32_t height, uint8_t value = 0x80)
    {
        // The cast comes first so that the product is computed in size_t. A 64 by 36 frame takes
        // 12 + 64 * 36 * 4 = 9228 bytes.
        std::string bytes(12 + size_t(width) * height * 4, char(value));
        const int32_t header[3] = {width, height, 4};
        // Overwrites the first 12 fill bytes with the header; the pixels after it keep the fill
        // value.
        std::memcpy(bytes.data(), header, sizeof header);
        return bytes;
    }

    api::APIResponse CreateScene(int32_t id)
    {
        return Answer(SceneCommand(api::APICommand::SCENE_CREATE, id));
    }

    api::APIResponse CreatePicture(int32_t id, int32_t width = 64, int32_t height = 36)
    {
        api::APICommand command = StreamCommand(api::APICommand::INPUT_STREAM_CREATE, id);
        command.mutable_input_streams(0)->set_type(api::APIInputStream::PICTURE);
        command.mutable_input_streams(0)->set_frame_buffer(FrameBuffer(width, height));
        return Answer(command);
    }

    // Places input stream `stream` into the scene at z, fitted.
    api::APIResponse AddStream(int32_t scene, int32_t stream, int32_t z)
    {
        api::APICommand command = SceneCommand(api::APICommand::SCENE_ADD_INPUT_STREAM, scene);
        api::APIInputStream& entry = *command.add_input_streams();
        entry.set_id(stream);
        entry.mutable_frame_modifier()->set_z_order(z);
        entry.mutable_frame_modifier()->mutable_layout()->set_fit_option(api::APIFrameLayout::FIT);
        return Answer(command);
    }

    // The effect is written into the command even when it is OFF.
    api::APIResponse AddCamera(int32_t scene, const std::string& model, const std::string& serial,
        int32_t z, api::APIFrameModifier::Effect effect = api::APIFrameModifier::OFF)
    {
        api::APICommand command = SceneCommand(api::APICommand::SCENE_ADD_CAMERA, scene);
        api::APICamera& camera = *command.add_cameras();
        camera.set_model_name(model);
        camera.set_serial_number(serial);
        camera.mutable_frame_modifier()->set_z_order(z);
        camera.mutable_frame_modifier()->mutable_layout()->set_fit_option(api::APIFrameLayout::FIT);
        camera.mutable_frame_modifier()->set_effect(effect);
        return Answer(command);
    }

    FrameSourceModifier* Slot(int32_t scene, int32_t z)
    {
        // Null stands for a missing scene as well as for an empty slot. A test that expects an
        // empty slot should first make sure that the scene was created.
        Scene* found = manager_->Scenes().GetScene(scene);
        return found == nullptr ? nullptr : found->GetLayout(z);
    }

    // Declared before the manager, which holds a pointer to it, so that it is also destroyed after
    // it.
    FakeCameraSources cameras_;
    std::unique_ptr<APICommandManager> manager_;
};
