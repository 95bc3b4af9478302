/*
 * Exercises the scene manager against a real scene folder, with a fake that supplies input
 * streams. A typical test builds a manager, changes scenes, then starts a second manager on the
 * same folder as a restart, or reads and writes the scene files directly as protobuf messages. The
 * fixture empties the folder first, so hand-made files must be written before LoadScenes is
 * called. Client id pairs are readable as soon as a manager is built, while scenes appear after
 * LoadScenes. Other tests block a file's path with a folder, fill the shared memory mount, or kill
 * a child process in the middle of its saves.
 */
#include "service/scenes/SceneManager.h"

#include "SceneTestSupport.h"
#include "TemplateStream.h"
#include "common/framechannel/SharedMemReader.h"
#include "common/settings/DataFolders.h"
#include "platform/TextEncoding.h"
#include "platform/tests/PrivateShm.h"
#include "service/sources/InputStream.h"

#include <csignal>
#include <cstdlib>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace api = oxwservice::common::protobuf;

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child sees
// the variables set just before.
extern char** environ;

namespace {

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// in "aaa" gives 2. The log checks use it to prove that a message was written an exact number of
// times, which a plain find cannot show.
size_t CountIn(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The command object's side of scene files: input streams by id, cameras and devices not known.
class FakeFileServices final : public ISceneFileServices {
public:
    // Returns a borrowed pointer, null for an id that was not added. The map keeps ownership, so a
    // scene's source pointer is good as long as this fake holds the stream.
    InputStream* GetInputStream(int32_t id) override
    {
        const auto found = streams.find(id);
        return found != streams.end() ? found->second.get() : nullptr;
    }
    // Records the request and leaves the scene as it is, so a camera entry in a file adds no
    // source here.
    void AddCameraToSceneForLoad(
        Scene&, const std::string& model, const std::string&, const api::APIFrameModifier&) override
    {
        cameras.push_back(model);
    }
    void AddCaptureDeviceToScene(
        Scene&, const std::string& name, const api::APIFrameModifier&) override
    {
        cameras.push_back(name);
    }

    // A still picture stream with that id.
    InputStream& AddPicture(int32_t id, int32_t kind = kInputStreamPicture)
    {
        const std::vector<uint32_t> pixels(64 * 48, 0xFF336699u);
        auto image = std::make_unique<BasicBMP4>(
            ImageGeometry::Bgra(64, 48), reinterpret_cast<const uint8_t*>(pixels.data()));
        auto stream = std::make_unique<InputStream>(kind, InputStreamImage{std::move(image)});
        stream->SetStreamId(id);
        // Taken before the pointer moves into the map. The stream itself stays where it is on the
        // heap, so the reference remains valid after the move. Adding a second stream under the
        // same id would destroy the first.
        InputStream& added = *stream;
        streams[id] = std::move(stream);
        return added;
    }

    // A template of 64 x 48 pixels with two transparent windows.
    InputStream& AddTemplate(int32_t id)
    {
        // The two separate rectangles become holes 0 and 1, the numbers that a region's
        // parentSubId refers to in the region tests.
        streams[id] = MakeTemplateStream(id, 64, 48, {{4, 4, 24, 20}, {36, 26, 60, 44}});
        return *streams[id];
    }

    // Owned by the fixture and not by a manager, so the streams outlive the managers that tests
    // keep as locals, and a restarted manager finds the same streams under the same ids.
    std::map<int32_t, std::unique_ptr<InputStream>> streams;
    std::vector<std::string> cameras;
};

// A fresh scene folder and a manager with its services, built the way the service builds it.
class SceneManagerTest : public testing::Test {
protected:
    // Runs before each test body, so a test begins with no scene folder at all. The stream size
    // has to be set here, before a scene is created, for the frame channels to be made small.
    SceneManagerTest()
    {
        HeadlessMode::SetHeadless(false);
        ResetDataFolder();
        std::filesystem::remove_all(SceneTestRoot::SceneFolder());
        // The scenes' frame channels are named by their ids alone, shared with other test
        // processes: small ones do.
        ServiceSettings::SetStreamSize({64, 36});
    }
    // The stream size is a process-wide setting, so it is put back for the other tests in the same
    // binary. Channels are removed by id over the whole range of slots and camera scenes, whether
    // or not this test made them, which also clears those of a child that was killed before it
    // could run its own destructor.
    ~SceneManagerTest() override
    {
        ServiceSettings::SetStreamSize(ServiceSettings::BuiltIn::kStreamSize);
        for (int32_t id = 0; id < SceneManager::kSlotCount + SceneManager::kCameraSceneCount;
             ++id) {
            SceneTestRoot::RemoveFrameChannel(id);
        }
    }

    // Each call builds another manager on the same folder, so a second call plays the part of a
    // restart. The services are set before the manager is returned because loading a scene looks
    // up its streams through them. The manager merely borrows them.
    std::unique_ptr<SceneManager> Start()
    {
        auto manager = std::make_unique<SceneManager>();
        manager->SetFileServices(&services_);
        return manager;
    }

    std::string NewLog() const { return logMark_.NewText(); }

    // A missing or unreadable file marks the test as failed but does not stop it, because an
    // ASSERT cannot be used in a function that returns a value. The caller then gets an empty
    // command, which is why the loops over several files assert scenes_size() before they touch
    // scenes(0).
    static api::APICommand ReadSceneFile(int32_t id)
    {
        std::ifstream file(
            SceneTestRoot::SceneFolder() / ("scene" + std::to_string(id)), std::ios::binary);
        api::APICommand command;
        EXPECT_TRUE(file.good()) << "scene" << id;
        EXPECT_TRUE(command.ParseFromIstream(&file));
        return command;
    }

    // Bypasses the manager, so a test can store content that SaveScene would not produce. The
    // folder is created here because the fixture's constructor removed it. The stream closes on
    // return, so the file is complete before a manager reads it.
    static void WriteSceneFile(int32_t id, const api::APICommand& command)
    {
        std::filesystem::create_directories(SceneTestRoot::SceneFolder());
        std::ofstream file(
            SceneTestRoot::SceneFolder() / ("scene" + std::to_string(id)), std::ios::binary);
        command.SerializeToOstream(&file);
    }

    // An input-stream entry of a scene file, placed over the whole frame as saved scenes are, so
    // that loading it makes no regions of its own.
    static void AddSavedStream(api::APICommand& command, int32_t id, int32_t z)
    {
        api::APIInputStream* stream = command.add_input_streams();
        stream->set_id(id);
        api::APIFrameModifier* modifier = stream->mutable_frame_modifier();
        modifier->set_z_order(z);
        modifier->mutable_layout()->set_x1(1.0);
        modifier->mutable_layout()->set_y1(1.0);
        // Matches the 64 x 48 pixels of the streams that AddPicture and AddTemplate make.
        modifier->mutable_crop()->set_width(64);
        modifier->mutable_crop()->set_height(48);
    }

    // Sets neither the id nor the name_screened flag. The slot then comes from the number in the
    // file name, and a set flag found later shows that the manager has rewritten the file.
    static api::APICommand HandMade(const std::string& name, int32_t order)
    {
        api::APICommand command;
        api::APIScene* scene = command.add_scenes();
        scene->set_name(name);
        scene->set_order(order);
        return command;
    }

    // Declared first, so it is built before the other members and before the constructor body
    // touches the scene folder.
    SceneTestRoot::Ready rootReady_;
    FakeFileServices services_;
    SceneTestRoot::LogMark logMark_;
};

TEST_F(SceneManagerTest, ScenesAndTheirExternalIdsSurviveARestart)
{
    {
        auto manager = Start();
        ASSERT_TRUE(manager->CreateScene(0));
        ASSERT_TRUE(manager->CreateScene(5));
        // A client's scene 40 takes the first free slot.
        const std::optional<int32_t> slot = manager->FirstEmptySlot();
        // Slots 0 and 5 are taken, so the lowest free one is 1 and not the 6 that follows the
        // newest scene.
        ASSERT_EQ(slot, 1);
        manager->MapClientId(40, *slot);
        ASSERT_TRUE(manager->CreateScene(*slot));
        EXPECT_TRUE(manager->SaveScenes());
    }
    // Orders follow creation and not the slot number: slot 0 came first, slot 5 second and slot 1
    // last, which gives 0, 1 and 2.
    const std::vector<std::pair<int32_t, int32_t>> orders{{0, 0}, {5, 1}, {1, 2}};
    for (const auto& [id, order] : orders) {
        const api::APICommand command = ReadSceneFile(id);
        ASSERT_EQ(command.scenes_size(), 1);
        EXPECT_EQ(command.scenes(0).id(), id);
        EXPECT_EQ(command.scenes(0).order(), order);
        EXPECT_TRUE(command.scenes(0).name_screened());
    }
    api::APISceneMapping mapping;
    std::ifstream file(SceneTestRoot::SceneFolder() / "mapping", std::ios::binary);
    ASSERT_TRUE(mapping.ParseFromIstream(&file));
    // The mapping file holds two parallel lists: entry i of the first is a client id and entry i
    // of the second is its slot.
    EXPECT_EQ(std::vector<int32_t>(mapping.first().begin(), mapping.first().end()),
        std::vector<int32_t>{40});
    EXPECT_EQ(std::vector<int32_t>(mapping.second().begin(), mapping.second().end()),
        std::vector<int32_t>{1});

    auto restarted = Start();
    ASSERT_TRUE(restarted->LoadScenes());
    EXPECT_EQ(restarted->MappedSlot(40), 1);
    EXPECT_EQ(restarted->ClientIdOf(1), 40) << "slot 1 answers as the client's 40";
    EXPECT_EQ(restarted->CountScenes(), 3);
}

// The newest frame number of the scene's section; none while it cannot be opened.
std::optional<int32_t> SectionFrame(int32_t id)
{
    // A new reader on every call tries the open afresh, so polling notices a section that appears
    // later. Its messages are discarded, since failed opens are expected while the mount is full.
    SharedMemReader reader([](const std::string&) {});
    return reader.Open(id) ? std::optional<int32_t>(reader.FrameNumber()) : std::nullopt;
}

// Another user's file fills /dev/shm before the scenes are made. Once it is gone, a scene that
// runs and one that does not get their sections without being asked; each failure is told once
// however often it is tried again.
TEST_F(SceneManagerTest, ScenesGetTheirSectionsOnceThereIsRoom)
{
    // Skipped rather than failed without root, because the test must not fill the real shared
    // memory of the machine.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const PrivateShmMount shm("mode=1777,size=1m");
    ASSERT_TRUE(shm.Mounted());
    constexpr char kFiller[] = "/dev/shm/filler";
    ASSERT_TRUE(FillShm(kFiller));
    auto manager = Start();
    ASSERT_TRUE(manager->CreateScene(0));
    ASSERT_TRUE(manager->CreateScene(1));
    // Scene 1 is deliberately left stopped, to show that a section is retried for idle scenes as
    // well as for running ones.
    ASSERT_TRUE(manager->StartScene(0));
    // Long enough for both to be tried again while there is still no room.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(SectionFrame(0), std::nullopt);
    EXPECT_EQ(SectionFrame(1), std::nullopt);

    ::unlink(kFiller);
    // Nothing is called on the manager from here on, so the sections can only come from its own
    // retries. Scene 0 must reach a frame number of 0 or more, while for scene 1 it is enough that
    // the section opens. After 5 seconds the loop gives up and the checks below report the
    // failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(SectionFrame(0).value_or(-1) >= 0 && SectionFrame(1).has_value())
        && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(SectionFrame(0).value_or(-1), 0) << "the running scene publishes its frames";
    EXPECT_EQ(SectionFrame(1), -1) << "the scene that does not run shows no frame yet";
    const std::string log = NewLog();
    // Two scenes with one line each. The retries during the 2.5 seconds without room would push
    // the count above 2 if they were logged as well.
    EXPECT_EQ(CountIn(log, "SharedMemChannel: unable to create mapping: 28"), 2u) << log;
}

TEST_F(SceneManagerTest, MappingIsWrittenAsSoonAsAPairChanges)
{
    auto manager = Start();
    // Client ids may be negative, and a pair can be made before its slot holds a scene.
    manager->MapClientId(-7, 3);
    {
        auto meanwhile = Start();
        EXPECT_EQ(meanwhile->MappedSlot(-7), 3) << "no shutdown needed for the pair to be kept";
        meanwhile->SetFileServices(nullptr);
    }
    manager->CreateScene(3);
    // Destroying a single scene drops its pair from the map and from the file, which the second
    // manager below confirms. DestroyAllScenes, in contrast, keeps the pairs.
    manager->DestroyScene(3, false);
    EXPECT_EQ(manager->MappedSlot(-7), std::nullopt);
    auto reread = Start();
    EXPECT_EQ(reread->MappedSlot(-7), std::nullopt);
}

TEST_F(SceneManagerTest, ClearMappingEmptiesTheMapButNotItsFile)
{
    auto manager = Start();
    manager->MapClientId(-7, 3);
    // Affects memory alone: the file still holds the pair, so the next manager built on the folder
    // reads it back.
    manager->ClearMapping();
    EXPECT_EQ(manager->MappedSlot(-7), std::nullopt);
    auto reread = Start();
    EXPECT_EQ(reread->MappedSlot(-7), 3);
}

TEST_F(SceneManagerTest, CameraScenesAreListedQuietly)
{
    auto manager = Start();
    ASSERT_TRUE(manager->CreateCameraScene(2));
    NewLog();
    std::vector<Scene*> scenes;
    manager->GetCameraScenes(&scenes);
    ASSERT_EQ(scenes.size(), 1u);
    // Camera scene 2 has the id 33, that is 31 more than its number. The camera scenes that were
    // not created must be passed over without a log line.
    EXPECT_EQ(scenes[0], manager->GetScene(33, true));
    EXPECT_EQ(NewLog().find("does not exist"), std::string::npos);
}

TEST_F(SceneManagerTest, DestroyAllKeepsThePairsAndOrders)
{
    auto manager = Start();
    manager->CreateScene(0);
    manager->CreateScene(3);
    manager->MapClientId(41, 3);
    manager->DestroyAllScenes();
    EXPECT_EQ(manager->CountScenes(), 0);
    // The pair outlives its scene here, so the client's id 41 still leads to slot 3 when the
    // scenes are made again.
    EXPECT_EQ(manager->MappedSlot(41), 3);
    EXPECT_NE(NewLog().find("DestroyAllScenes: all scenes destroyed"), std::string::npos);
}

TEST_F(SceneManagerTest, RearrangedOrdersGiveTheJumpTargets)
{
    auto manager = Start();
    for (int32_t id : {0, 4, 9}) {
        ASSERT_TRUE(manager->CreateScene(id));
    }
    // Entry i is the new order of the i-th scene: scene 0 gets 2, scene 4 gets 0 and scene 9 gets
    // 1. Slot order and former order are the same here, so the example does not tell them apart.
    const std::vector<int32_t> orders{2, 0, 1};
    ASSERT_TRUE(manager->RearrangeOrder(&orders));
    EXPECT_EQ(manager->GetScene(0)->Order(), 2);
    EXPECT_EQ(manager->GetScene(4)->Order(), 0);
    EXPECT_EQ(manager->GetScene(9)->Order(), 1);
    // The argument is an order and the result a scene id: order 2 now belongs to scene 0 and order
    // 1 to scene 9. No scene has order 6, which gives -1.
    EXPECT_EQ(manager->GetJumpSceneId(2), 0);
    EXPECT_EQ(manager->GetJumpSceneId(1), 9);
    EXPECT_EQ(manager->GetJumpSceneId(6), -1);
    std::array<bool, SceneManager::kJumpCount> status{};
    manager->GetStreamDeckStatus(status);
    // Three scenes set just the first two of the five flags.
    EXPECT_EQ(status, (std::array<bool, 5>{true, true, false, false, false}));
}

// One list that RearrangeOrder must refuse. The name becomes part of the generated test's name, so
// it may hold only letters, digits and underscores. The log line is matched as a part of the log
// text.
struct RearrangeCase {
    const char* name;
    std::vector<int32_t> list;
    const char* logLine;
};

class RearrangeRefused : public SceneManagerTest,
                         public testing::WithParamInterface<RearrangeCase> { };

// The orders are checked after the refusal to show that nothing was applied in part. If {0, 0, 1}
// were written entry by entry before the check, scene 4 would end up with order 0 and scene 9 with
// order 1.
TEST_P(RearrangeRefused, LeavesTheOrders)
{
    auto manager = Start();
    for (int32_t id : {0, 4, 9}) {
        ASSERT_TRUE(manager->CreateScene(id));
    }
    EXPECT_FALSE(manager->RearrangeOrder(&GetParam().list));
    EXPECT_NE(NewLog().find(GetParam().logLine), std::string::npos);
    EXPECT_EQ(manager->GetScene(0)->Order(), 0);
    EXPECT_EQ(manager->GetScene(4)->Order(), 1);
    EXPECT_EQ(manager->GetScene(9)->Order(), 2);
}

// Three scenes accept just the permutations of 0, 1 and 2. The first list repeats 0, the second
// holds 3, one past the last order, and the third has two entries for three scenes.
INSTANTIATE_TEST_SUITE_P(SceneManager, RearrangeRefused,
    testing::Values(RearrangeCase{"Duplicate", {0, 0, 1}, "RearrangeOrder: duplicate input"},
        RearrangeCase{"OutOfRange", {0, 1, 3}, "RearrangeOrder: input out of range"},
        RearrangeCase{"Short", {0, 1}, "input size doesn't match number of scenes"}),
    [](const testing::TestParamInfo<RearrangeCase>& info) { return info.param.name; });

TEST_F(SceneManagerTest, HandMadeFilesAreRepairedOnLoad)
{
    // Slots 2 and 5 both claim order 0. The lower slot keeps it, slot 5 takes 1, and slot 7 is
    // pushed from 1 to 2.
    WriteSceneFile(2, HandMade("Scene 3", 0));
    WriteSceneFile(5, HandMade("scene(12)", 0));
    WriteSceneFile(7, HandMade("My scene", 1));
    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());

    EXPECT_EQ(manager->GetScene(2)->Order(), 0);
    EXPECT_EQ(manager->GetScene(5)->Order(), 1);
    EXPECT_EQ(manager->GetScene(7)->Order(), 2);
    EXPECT_EQ(manager->GetScene(2)->Name(), "Scene");
    EXPECT_EQ(manager->GetScene(5)->Name(), "Scene");
    EXPECT_EQ(manager->GetScene(7)->Name(), "My scene");
    EXPECT_TRUE(ReadSceneFile(2).scenes(0).name_screened()) << "every loaded scene is rewritten";
}

// Entry i of both lists belongs to the same scene: the order written to its file, and the order it
// must have after the load.
struct OrderCase {
    const char* name;
    std::vector<int32_t> loaded;
    std::vector<int32_t> kept;
};

class LoadedOrders : public SceneManagerTest, public testing::WithParamInterface<OrderCase> { };

TEST_P(LoadedOrders, AreRenumberedOnlyWhenBroken)
{
    // The cases with two entries use slots 2 and 5 alone.
    const std::vector<int32_t> slots{2, 5, 7};
    for (size_t i = 0; i < GetParam().loaded.size(); ++i) {
        WriteSceneFile(slots[i], HandMade("Scene", GetParam().loaded[i]));
    }
    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    for (size_t i = 0; i < GetParam().kept.size(); ++i) {
        EXPECT_EQ(manager->GetScene(slots[i])->Order(), GetParam().kept[i]) << "slot " << slots[i];
    }
}

// A gap by itself is not broken, so {0, 2} stays. Duplicates, negative values and orders past the
// slots cause a renumbering from 0 that does not sort by the saved values: with {3, -1}, slot 2
// gets 0 and slot 5 gets 1, although -1 is the smaller.
INSTANTIATE_TEST_SUITE_P(SceneManager, LoadedOrders,
    testing::Values(OrderCase{"Duplicates", {0, 0, 1}, {0, 1, 2}},
        OrderCase{"GapStays", {0, 2}, {0, 2}}, OrderCase{"Negative", {3, -1}, {0, 1}},
        OrderCase{"BeyondTheSlots", {0, 40}, {0, 1}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST_F(SceneManagerTest, NewSceneNeverTakesAnOrderInUse)
{
    WriteSceneFile(2, HandMade("Scene", 0));
    WriteSceneFile(5, HandMade("Scene", 2));
    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    ASSERT_TRUE(manager->CreateScene(9));
    // Orders 0 and 2 are in use, so the new scene fills the gap. Taking the number of scenes, 2,
    // would collide with slot 5.
    EXPECT_EQ(manager->GetScene(9)->Order(), 1);
}

TEST_F(SceneManagerTest, EmptyOrCorruptFileIsMovedAsideAndTheOthersLoad)
{
    WriteSceneFile(1, HandMade("Scene", 0));
    // The temporary stream creates an empty file and closes it at once. Protobuf can parse zero
    // bytes as an empty message without an error, so an empty file has to be recognized apart from
    // a failed parse.
    std::ofstream(SceneTestRoot::SceneFolder() / "scene3", std::ios::binary);
    WriteSceneFile(6, HandMade("Scene", 1));
    auto manager = Start();
    // The result is false as soon as one file is bad, yet it does not mean that nothing was
    // loaded: scenes 1 and 6 are there below.
    EXPECT_FALSE(manager->LoadScenes());
    const std::string log = NewLog();
    EXPECT_NE(log.find("SceneManager::LoadScene: corrupt file detected"), std::string::npos);
    // Only the start of the new name is matched, because a further suffix follows the dash.
    EXPECT_NE(log.find("SceneManager::LoadScene: unreadable file moved aside to "
                  + (SceneTestRoot::SceneFolder() / "scene3.unreadable-").string()),
        std::string::npos);
    EXPECT_NE(manager->GetScene(1), nullptr);
    EXPECT_EQ(manager->GetScene(3), nullptr);
    EXPECT_NE(manager->GetScene(6), nullptr) << "slots after a corrupt file still load";
    EXPECT_FALSE(std::filesystem::exists(SceneTestRoot::SceneFolder() / "scene3"));
}

TEST_F(SceneManagerTest, SourcesAndRegionsComeBackFromTheFile)
{
    ASSERT_EQ(services_.AddTemplate(4).TransparentRegions().size(), 2u);
    services_.AddPicture(6);
    services_.AddPicture(8, kInputStreamScreenCapture);
    {
        auto manager = Start();
        ASSERT_TRUE(manager->CreateScene(2));
        Scene& scene = *manager->GetScene(2);
        // The z-order is more than a drawing position: GetLayout and the children of regions name
        // a source by it, so the three sources need different values.
        auto spec = [](int32_t z) {
            auto* s = new FrameModifierSpec;
            s->zOrder = z;
            return s;
        };
        ASSERT_TRUE(scene.AddSource(services_.GetInputStream(4), spec(10), true, false));
        // The picture is added as not shown, and that state must come back after the restart.
        ASSERT_TRUE(scene.AddSource(services_.GetInputStream(6), spec(3), false, false));
        ASSERT_TRUE(scene.AddSource(services_.GetInputStream(8), spec(1), true, false));
        // The template's two holes gave two regions; the second holds two sources and a stale
        // child.
        ASSERT_EQ(scene.Regions().size(), 2u);
        // Child 3 is the picture, 1 is the screen capture and 45 names no source. The save keeps
        // just 3, since the capture itself is not written and its number would point to nothing
        // after a load.
        scene.Regions()[1].children = {3, 1, 45};
        ASSERT_TRUE(manager->SaveScene(2));
    }
    const api::APICommand saved = ReadSceneFile(2);
    ASSERT_EQ(saved.input_streams_size(), 2) << "screen captures are not kept";
    EXPECT_EQ(saved.cameras_size(), 0);
    ASSERT_EQ(saved.scenes(0).regions_size(), 2);
    EXPECT_EQ(std::vector<int32_t>(saved.scenes(0).regions(1).children().begin(),
                  saved.scenes(0).regions(1).children().end()),
        std::vector<int32_t>{3});

    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    Scene& scene = *manager->GetScene(2);
    ASSERT_NE(scene.GetLayout(10), nullptr);
    ASSERT_NE(scene.GetLayout(3), nullptr);
    EXPECT_FALSE(scene.GetLayout(3)->IsShown());
    EXPECT_EQ(scene.GetLayout(1), nullptr);
    // Still two regions and not four: the saved ones are taken as they are, and loading the
    // template adds no second pair for the same holes.
    ASSERT_EQ(scene.Regions().size(), 2u);
    EXPECT_EQ(scene.Regions()[1].children, std::vector<int32_t>{3});
}

TEST_F(SceneManagerTest, RegionChildrenNamingEmptySlotsAreDroppedOnLoad)
{
    services_.AddTemplate(7);
    api::APICommand command = HandMade("Scene", 0);
    api::APIRegion* region = command.mutable_scenes(0)->add_regions();
    // The template sits at z-order 0 and the sub id is left unset, which reads as its first hole.
    // The region is therefore valid and stays, while its children are dropped: -1 is negative, and
    // no source has z-order 4 or 40.
    region->set_parentid(0);
    for (int32_t child : {-1, 4, 40}) {
        region->add_children(child);
    }
    AddSavedStream(command, 7, 0);
    WriteSceneFile(0, command);
    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    ASSERT_EQ(manager->GetScene(0)->Regions().size(), 1u);
    EXPECT_TRUE(manager->GetScene(0)->Regions()[0].children.empty());
}

// A hand-edited scene file: a template with two holes at z-order 5 and a picture at 3. Only
// regions naming a hole of the template in their parent slot, once each, are kept.
TEST_F(SceneManagerTest, RegionsNamingNoTemplateHoleAreDroppedOnLoadWithOneWarning)
{
    services_.AddTemplate(1);
    services_.AddPicture(2);
    api::APICommand command = HandMade("Scene", 0);
    AddSavedStream(command, 1, 5);
    AddSavedStream(command, 2, 3);
    struct Saved {
        int32_t parent;
        int32_t sub;
    };
    // The first two entries name the template's holes 1 and 0 and are kept. The third repeats hole
    // 1, and subs 2 and -1 do not exist. The picture at 3 has no holes, and 9, 40 and -1 hold no
    // source. That makes 7 of 9 dropped.
    const Saved saved[]
        = {{5, 1}, {5, 0}, {5, 1}, {5, 2}, {5, -1}, {3, 0}, {9, 0}, {40, 0}, {-1, 0}};
    for (const Saved& r : saved) {
        api::APIRegion* region = command.mutable_scenes(0)->add_regions();
        region->set_parentid(r.parent);
        region->set_parentsubid(r.sub);
        if (r.parent == 5) {
            region->add_children(3);
        }
    }
    WriteSceneFile(4, command);

    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    const std::vector<SceneRegion>& regions = manager->GetScene(4)->Regions();
    // Kept regions stay in the order of the file, so the one for hole 1 comes before the one for
    // hole 0.
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].parentSubId, 1);
    EXPECT_EQ(regions[1].parentSubId, 0);
    EXPECT_EQ(regions[0].children, std::vector<int32_t>{3});
    const std::string log = NewLog();
    EXPECT_NE(log.find("(warning) SceneManager::LoadScene: 7 of 9 regions of scene 4 name no "
                       "template region and were dropped"),
        std::string::npos);
}

// A file of 20,000 regions (1 MB): all but the template's two go, with one warning, and a move
// of the template afterwards has only those two to carry.
TEST_F(SceneManagerTest, TwentyThousandRegionsLoadToTheTemplatesHoles)
{
    services_.AddTemplate(1);
    api::APICommand command = HandMade("Scene", 0);
    AddSavedStream(command, 1, 0);
    for (int32_t i = 0; i < 20000; ++i) {
        api::APIRegion* region = command.mutable_scenes(0)->add_regions();
        region->set_regionid(i);
        // Parent 0 is the template. Entry 0 names its hole 0 and is kept. Entries 3 and 6 ask for
        // holes 3 and 2, which it does not have, and entry 9 is the first to name hole 1. Later
        // entries for these holes are duplicates, and the other parents hold no source.
        region->set_parentid(i % 3 == 0 ? 0 : i % 32);
        region->set_parentsubid(i % 4);
        for (int32_t child = 1; child <= 8; ++child) {
            region->add_children(child);
        }
    }
    WriteSceneFile(3, command);

    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    Scene& scene = *manager->GetScene(3);
    ASSERT_EQ(scene.Regions().size(), 2u);
    EXPECT_EQ(scene.Regions()[0].parentId, 0);
    EXPECT_EQ(scene.Regions()[0].parentSubId, 0);
    EXPECT_EQ(scene.Regions()[1].parentSubId, 1);
    const std::string log = NewLog();
    // One line covers all 19,998 dropped regions; a line for each would flood the log.
    EXPECT_EQ(CountIn(log, "regions of scene 3 name no template region"), 1u);
    std::set<int32_t> indices;
    // Collects the indices of the regions that belong to the source at z-order 0, which is the set
    // a move of the template has to carry along.
    scene.CollectRegions(0, indices);
    EXPECT_EQ(indices, (std::set<int32_t>{0, 1}));
}

// Pairs of the mapping file can only point to scene slots: others are dropped with one warning.
TEST_F(SceneManagerTest, MappingPairsOutsideTheSlotsAreDropped)
{
    api::APISceneMapping mapping;
    // Slot 31 is the upper edge and must be kept, while 99 and -1 are dropped, which gives the 2
    // in the warning.
    for (const auto& [external, slot] :
        {std::pair{40, 3}, std::pair{41, 99}, std::pair{42, -1}, std::pair{43, 31}}) {
        mapping.add_first(external);
        mapping.add_second(slot);
    }
    std::filesystem::create_directories(SceneTestRoot::SceneFolder());
    // The temporary stream is closed at the end of the statement, so the manager built next reads
    // a complete file.
    std::ofstream(SceneTestRoot::SceneFolder() / "mapping", std::ios::binary)
        << mapping.SerializeAsString();
    auto manager = Start();
    EXPECT_EQ(manager->MappedSlot(40), 3);
    EXPECT_EQ(manager->MappedSlot(41), std::nullopt);
    EXPECT_EQ(manager->MappedSlot(42), std::nullopt);
    EXPECT_EQ(manager->MappedSlot(43), 31);
    EXPECT_NE(NewLog().find("(warning) SceneManager::LoadMapping: 2 pairs naming no scene slot "
                            "dropped"),
        std::string::npos);
}

// A pair is written before its scene is made and saved: one whose slot holds no scene after the
// load is left by a crash in between, and goes, so that the next scene in that slot answers to
// its own id alone.
TEST_F(SceneManagerTest, PairsOfSlotsWithoutASceneGoAfterTheLoad)
{
    {
        auto manager = Start();
        ASSERT_TRUE(manager->CreateScene(1));
        manager->MapClientId(40, 1);
        // Slot 2 has no scene, so this pair is the leftover of a crash. Pair 40 has its scene in
        // slot 1 and must survive the same load.
        manager->MapClientId(777, 2);
        ASSERT_TRUE(manager->SaveScenes());
    }
    auto manager = Start();
    ASSERT_TRUE(manager->LoadScenes());
    EXPECT_EQ(manager->MappedSlot(40), 1);
    EXPECT_EQ(manager->MappedSlot(777), std::nullopt);
    // This manager has not loaded scenes and so has not dropped pairs itself. The pair is missing
    // because the load above rewrote the file.
    EXPECT_EQ(Start()->MappedSlot(777), std::nullopt) << "the mapping file lost the pair too";

    manager->MapClientId(900, 2);
    ASSERT_TRUE(manager->CreateScene(2));
    EXPECT_EQ(manager->ClientIdOf(2), 900);
}

// A slot answers to the id of its newest mapping, whatever pairs an earlier crash left for it.
TEST_F(SceneManagerTest, MappingAClientIdToASlotReplacesTheSlotsOtherPairs)
{
    auto manager = Start();
    manager->MapClientId(1062, 5);
    // Takes slot 5 away from 1062. With both pairs kept, ClientIdOf(5) would have two possible
    // answers.
    manager->MapClientId(1302, 5);
    EXPECT_EQ(manager->ClientIdOf(5), 1302);
    EXPECT_EQ(manager->MappedSlot(1062), std::nullopt);
    EXPECT_EQ(manager->SceneIdMap(), (std::map<int32_t, int32_t>{{1302, 5}}));
    EXPECT_EQ(Start()->SceneIdMap(), (std::map<int32_t, int32_t>{{1302, 5}}));
}

// A pair the mapping file could not take is not kept: the map stays as the file has it, so that
// no scene is made under a client id the next start would not know.
TEST_F(SceneManagerTest, APairTheMappingFileCannotTakeLeavesTheMapAsItWas)
{
    auto manager = Start();
    ASSERT_TRUE(manager->MapClientId(40, 1));
    const std::filesystem::path mapping = SceneTestRoot::SceneFolder() / "mapping";
    std::filesystem::remove(mapping);
    // A folder in the file's place makes the write fail.
    std::filesystem::create_directory(mapping);
    // This call would replace the pair of 40, since both name slot 1. On failure the replaced pair
    // has to come back too, not just the new one be left out. The call after it covers a plain
    // addition.
    EXPECT_FALSE(manager->MapClientId(41, 1));
    EXPECT_FALSE(manager->MapClientId(42, 2));
    EXPECT_EQ(manager->SceneIdMap(), (std::map<int32_t, int32_t>{{40, 1}}));
    std::filesystem::remove(mapping);
    // The file no longer exists at this point, so the write has to contain the whole map. Writing
    // the new pair alone would lose 40 at the next start.
    EXPECT_TRUE(manager->MapClientId(42, 2));
    EXPECT_EQ(Start()->SceneIdMap(), (std::map<int32_t, int32_t>{{40, 1}, {42, 2}}));
}

TEST_F(SceneManagerTest, CameraScenesAreNeitherSavedNorListed)
{
    auto manager = Start();
    ASSERT_TRUE(manager->CreateCameraScene(2));
    EXPECT_EQ(manager->GetCameraScene(2)->Id(), 33);
    EXPECT_EQ(manager->GetScene(33, true)->Order(), -1);
    EXPECT_EQ(manager->GetScene(32, false), nullptr);
    // Reports success although nothing is written, so a caller that saves a camera scene does not
    // take it for a failed save.
    EXPECT_TRUE(manager->SaveScene(33));
    EXPECT_NE(
        NewLog().find("SceneManager::SaveScene: don't save camera scenes"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(SceneTestRoot::SceneFolder() / "scene33"));
    std::vector<Scene*> listed;
    manager->GetScenes(&listed);
    EXPECT_TRUE(listed.empty());
    // Camera scenes are numbered from 1: number 0 would give the id 31, which belongs to an
    // ordinary slot.
    EXPECT_FALSE(manager->CreateCameraScene(0));
    EXPECT_NE(NewLog().find("CreateCameraScene: scene 31 is invalid"), std::string::npos);
}

TEST_F(SceneManagerTest, PictureSettingsCoalescePerScene)
{
    auto manager = Start();
    ASSERT_TRUE(manager->CreateScene(2));
    ASSERT_TRUE(manager->CreateScene(3));
    // Queued between two passes of the thread: the pass runs here, by hand, after them all.
    manager->SetPictureSettings(2, 0, 10);
    manager->SetPictureSettings(2, 0, 20);
    manager->SetPictureSettings(2, 0, 30);
    // The second argument selects one of four values, in the order brightness, contrast,
    // saturation, hue, so 3 sets the hue. The other three of scene 3 must stay 0.
    manager->SetPictureSettings(3, 3, 90);
    manager->ApplyPictureSettings();

    // The last of the three queued values wins: 10 and 20 are replaced by 30 before the pass
    // applies anything.
    EXPECT_EQ(manager->GetScene(2)->GetPictureValues(), (Scene::PictureValues{30, 0, 0, 0}));
    EXPECT_EQ(manager->GetScene(3)->GetPictureValues(), (Scene::PictureValues{0, 0, 0, 90}))
        << "scene 2's brightness is never applied to scene 3";
    EXPECT_EQ(ReadSceneFile(2).scenes(0).brightness(), 30);
    // Valid types run from 0 to 3, so 4 is the first that is refused.
    manager->SetPictureSettings(2, 4, 1);
    EXPECT_NE(NewLog().find("SceneManager::SetPictureSettings: invalid picture settings type"),
        std::string::npos);
}

// Values answered SUCCESS and still queued when the service stops reach the scene and its file.
TEST_F(SceneManagerTest, TheStopAppliesAndSavesWhatIsQueued)
{
    auto manager = Start();
    ASSERT_TRUE(manager->CreateScene(2));
    ASSERT_TRUE(manager->CreateScene(3));
    manager->QueuePictureSettings(2, 41, -17, 9, 120);
    manager->SetPictureSettings(3, 1, -33);
    // Must have applied and saved everything by the time it returns: the checks follow at once,
    // and no pass is run by hand in this test.
    manager->StopPictureThread();

    EXPECT_EQ(manager->GetScene(2)->GetPictureValues(), (Scene::PictureValues{41, -17, 9, 120}));
    EXPECT_EQ(manager->GetScene(3)->GetPictureValues(), (Scene::PictureValues{0, -33, 0, 0}));
    const api::APIScene saved = ReadSceneFile(2).scenes(0);
    EXPECT_EQ((Scene::PictureValues{
                  saved.brightness(), saved.contrast(), saved.saturation(), saved.hue()}),
        (Scene::PictureValues{41, -17, 9, 120}));
    EXPECT_EQ(ReadSceneFile(3).scenes(0).contrast(), -33);
}

// A scene whose save failed, by a command's save or a pass of the picture thread, holds its
// change until its file can be written: the next pass writes it, and so does the stop, with no
// further line for the failures in between.
struct UnsavedCase {
    const char* name;
    // True when the failing save is made by a pass of the picture thread, false when it is made by
    // a direct SaveScene call.
    bool byPicturePass;
    // True when the stop must do the final write, false when one more pass does it.
    bool atTheStop;
};

class UnsavedScene : public SceneManagerTest, public testing::WithParamInterface<UnsavedCase> { };

TEST_P(UnsavedScene, IsWrittenOnceItsFileCanBe)
{
    const UnsavedCase& c = GetParam();
    auto manager = Start();
    ASSERT_TRUE(manager->CreateScene(2));
    ASSERT_TRUE(manager->SaveScene(2));
    const std::filesystem::path file = SceneTestRoot::SceneFolder() / "scene2";
    // A folder in the file's place: no write can replace it.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    if (c.byPicturePass) {
        manager->SetPictureSettings(2, 0, 42);
        manager->ApplyPictureSettings();
    } else {
        manager->GetScene(2)->SetName("Studio");
        EXPECT_FALSE(manager->SaveScene(2));
    }
    // Both passes try the blocked file again and fail. They must keep the change pending without
    // logging the error once more.
    manager->ApplyPictureSettings();
    manager->ApplyPictureSettings();
    std::filesystem::remove(file);
    if (c.atTheStop) {
        manager->StopPictureThread();
    } else {
        manager->ApplyPictureSettings();
    }

    const api::APIScene saved = ReadSceneFile(2).scenes(0);
    // Each way of failing leaves its own trace: a picture pass changes the brightness and leaves
    // the name empty, a command changes the name and leaves the brightness at 0.
    EXPECT_EQ(saved.brightness(), c.byPicturePass ? 42 : 0);
    EXPECT_EQ(saved.name(), c.byPicturePass ? "" : "Studio");
    const std::string log = NewLog();
    EXPECT_EQ(CountIn(log, "SceneManager::SaveScene: error opening file"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Saves, UnsavedScene,
    testing::Values(UnsavedCase{"CommandThenNextPass", false, false},
        UnsavedCase{"CommandThenStop", false, true},
        UnsavedCase{"PicturePassThenNextPass", true, false},
        UnsavedCase{"PicturePassThenStop", true, true}),
    [](const testing::TestParamInfo<UnsavedCase>& info) { return info.param.name; });

// A scene's file goes before the scene: one that cannot be removed is reported, and once it is
// gone no save of the scene, still in its slot until it is destroyed, writes it again.
TEST_F(SceneManagerTest, DeletingASceneFileIsReportedAndStaysDone)
{
    auto manager = Start();
    ASSERT_TRUE(manager->CreateScene(3));
    ASSERT_TRUE(manager->CreateScene(4));
    ASSERT_TRUE(manager->SaveScene(3));
    const std::filesystem::path folder = SceneTestRoot::SceneFolder();
    // A folder stands where scene 4's file would be. The delete must return false and leave it in
    // place.
    std::filesystem::create_directory(folder / "scene4");
    EXPECT_FALSE(manager->DeleteScene(4));
    EXPECT_TRUE(std::filesystem::exists(folder / "scene4"));

    EXPECT_TRUE(manager->DeleteScene(3));
    EXPECT_FALSE(std::filesystem::exists(folder / "scene3"));
    // A change after the delete would normally mark the scene for saving. Neither the pass nor the
    // direct save may bring the file back, and the save still returns true, since there is nothing
    // left to write.
    manager->SetPictureSettings(3, 0, 42);
    manager->ApplyPictureSettings();
    EXPECT_TRUE(manager->SaveScene(3));
    EXPECT_FALSE(std::filesystem::exists(folder / "scene3"));

    manager->DestroyScene(3, false);
    EXPECT_TRUE(manager->DeleteScene(3)) << "no file is left, as asked";
    // Creating a scene in the slot again lifts the block that the delete placed on saving there.
    ASSERT_TRUE(manager->CreateScene(3));
    EXPECT_TRUE(manager->SaveScene(3));
    EXPECT_TRUE(std::filesystem::exists(folder / "scene3")) << "a new scene of the slot saves";
}

TEST_F(SceneManagerTest, MainPreviewIsOneSceneAtATime)
{
    auto manager = Start();
    for (int32_t id : {1, 4, 6}) {
        manager->CreateScene(id);
    }
    manager->SetSceneAsMainPreview(1, true);
    manager->SetSceneAsMainPreview(4, true);
    EXPECT_FALSE(manager->GetScene(1)->mainPreview);
    EXPECT_TRUE(manager->GetScene(4)->mainPreview);
    // Switching off a scene that is not the main preview must not disturb the one that is.
    manager->SetSceneAsMainPreview(6, false);
    EXPECT_TRUE(manager->GetScene(4)->mainPreview);
    manager->SetSceneAsMainPreview(4, false);
    EXPECT_FALSE(manager->GetScene(4)->mainPreview);
}

TEST(ScreenSceneName, KeepsOnlyNamesOfTheirOwn)
{
    // Generic means empty, the word "Scene" or a beginning of it in any case, or that word with
    // just a number, with or without brackets and surrounding spaces.
    for (const char* generic : {"Scene 7", "scene(12)", "S", "sce", "Scen", "", " SCENE 1 "}) {
        EXPECT_EQ(ScreenSceneName(generic), "Scene") << generic;
    }
    // Other text before or after the word, even one letter as in "Scenes", makes the name the
    // user's own, and it is returned unchanged.
    for (const char* own : {"My scene", "Scene A", "Scenes"}) {
        EXPECT_EQ(ScreenSceneName(own), own);
    }
}

// The child of the kill test: saves its scenes over and over until it is killed.
TEST_F(SceneManagerTest, SaveBurstUntilKilled)
{
    // In an ordinary run the variable is not set and the test is skipped. Without this check it
    // would loop for ever.
    if (std::getenv("OXW_SCENE_SAVE_BURST") == nullptr) {
        GTEST_SKIP() << "runs as the child of SceneFilesOutliveAKill";
    }
    auto manager = Start();
    for (int32_t id = 0; id < 8; ++id) {
        manager->CreateScene(id);
    }
    // Has no end condition: the parent's signal stops it. The name changes in every round and is
    // padded with 200 characters, so each save has new and longer content to write.
    for (int32_t round = 0;; ++round) {
        for (int32_t id = 0; id < 8; ++id) {
            manager->GetScene(id)->SetName(
                "Round " + std::to_string(round) + std::string(200, 'x'));
            manager->SaveScene(id);
        }
        if (round == 0) {
            // Every file has been saved once before the parent may kill this process.
            std::ofstream(SceneTestRoot::Path() / "burst-started").put('1');
        }
    }
}

TEST_F(SceneManagerTest, SceneFilesOutliveAKill)
{
    // A marker left from an earlier run would end the wait below before the child has saved
    // anything.
    std::filesystem::remove(SceneTestRoot::Path() / "burst-started");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{self, "--gtest_filter=SceneManagerTest.SaveBurstUntilKilled"};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so that vector must not change before the spawn.
    // The list ends with a null pointer, as posix_spawn requires.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Set in this process just for the spawn, so that the child inherits both, and removed right
    // after. The root variable makes the child work in the same folder; its own fixture empties
    // the scene folder before the first save.
    setenv("OXW_SCENE_SAVE_BURST", "1", 1);
    setenv("OXW_SCENE_TEST_ROOT", SceneTestRoot::Path().c_str(), 1);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    unsetenv("OXW_SCENE_SAVE_BURST");
    unsetenv("OXW_SCENE_TEST_ROOT");
    // Waits at most 1000 times 10 ms, about 10 seconds, for the marker that the child writes after
    // its first full round.
    for (int wait = 0;
         wait < 1000 && !std::filesystem::exists(SceneTestRoot::Path() / "burst-started"); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Lets the child go on into later rounds, so that the signal lands among saves that replace
    // existing files.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so no write can still be under way when the files are read.
    // The check that follows proves it was ended by a signal and did not simply exit or skip.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    for (int32_t id = 0; id < 8; ++id) {
        // The round may differ from file to file, depending on where the kill fell. What counts is
        // that every file holds one complete version, old or new.
        const api::APICommand command = ReadSceneFile(id);
        ASSERT_EQ(command.scenes_size(), 1) << "scene" << id << " is whole";
        EXPECT_TRUE(command.scenes(0).name().starts_with("Round "));
    }
    auto manager = Start();
    // True means that no file had to be moved aside as unreadable.
    EXPECT_TRUE(manager->LoadScenes());
    EXPECT_EQ(manager->CountScenes(), 8);
}

}  // namespace
