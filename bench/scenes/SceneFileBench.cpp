// A hand-edited scene file of 20,000 regions around one template: loading it (every region
// checked against the template's holes) beside parsing the same bytes alone, and moving the
// template afterwards, which carries only the regions that were kept.
#include "OxwServiceAPI.pb.h"
#include "common/settings/DataFolders.h"
#include "platform/TextEncoding.h"
#include "service/scenes/LayoutTransaction.h"
#include "service/scenes/SceneManager.h"
#include "service/scenes/tests/TemplateStream.h"
#include "service/sources/FrameSourceModifier.h"
#include "service/sources/InputStream.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace api = oxwservice::common::protobuf;
namespace fs = std::filesystem;

// The names of the parse and load benchmarks spell this count out, so a change here has to be
// carried into them.
constexpr int32_t kRegions = 20000;
// Ties three places together: the id stored in the scene message, the file name "scene3" and the
// id handed to LoadScene.
constexpr int32_t kSceneId = 3;

// A 64 x 48 template with two transparent windows, as the only input stream.
class TemplateServices final : public ISceneFileServices {
public:
    // Each window is given by its corners, left, top, right, bottom: the second spans x 36 to 60
    // of the 64, which leaves an 8-pixel bar between it and the first.
    TemplateServices()
        : stream_(MakeTemplateStream(1, 64, 48, {{4, 4, 28, 44}, {36, 4, 60, 44}}))
    { }
    // The id 1 has to match the input stream that SceneFileBytes describes; the pointer stays
    // owned by this object.
    InputStream* GetInputStream(int32_t id) override { return id == 1 ? stream_.get() : nullptr; }
    // The benchmark's file holds neither cameras nor capture devices, so both of these callbacks
    // can stay empty.
    void AddCameraToSceneForLoad(
        Scene&, const std::string&, const std::string&, const api::APIFrameModifier&) override
    { }
    void AddCaptureDeviceToScene(Scene&, const std::string&, const api::APIFrameModifier&) override
    { }

private:
    std::unique_ptr<InputStream> stream_;
};

// The file's bytes: the template at z-order 0 placed over the whole frame, then regions of which
// two name its holes.
std::string SceneFileBytes()
{
    api::APICommand command;
    api::APIScene* scene = command.add_scenes();
    scene->set_id(kSceneId);
    scene->set_name_screened(true);
    api::APIInputStream* stream = command.add_input_streams();
    stream->set_id(1);
    api::APIFrameModifier* modifier = stream->mutable_frame_modifier();
    modifier->set_z_order(0);
    // x0 and y0 stay unset and read as 0, so the layout runs from 0 to 1 in both directions.
    modifier->mutable_layout()->set_x1(1.0);
    modifier->mutable_layout()->set_y1(1.0);
    // The crop has to cover the same 64 x 48 pixels that TemplateServices gives its stream.
    modifier->mutable_crop()->set_width(64);
    modifier->mutable_crop()->set_height(48);
    for (int32_t i = 0; i < kRegions; ++i) {
        api::APIRegion* region = scene->add_regions();
        region->set_regionid(i);
        // For i = 0, 3, 6, 9 the parent is 0, the template's z-order, with sub ids 0, 3, 2, 1. The
        // other regions name i % 32, which is again 0 at i = 32 or 64.
        region->set_parentid(i % 3 == 0 ? 0 : i % 32);
        region->set_parentsubid(i % 4);
        // Eight child ids per region add 160,000 entries to what is parsed.
        for (int32_t child = 1; child <= 8; ++child) {
            region->add_children(child);
        }
    }
    return command.SerializeAsString();
}

// A root of its own for the scene folder, removed at exit.
const fs::path& Root()
{
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "scene-file-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
        // from here on.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        setenv("OXW_ROOT", pattern.c_str(), 1);
        fs::create_directories(fs::path(pattern) / "ProgramData/Norva/Oxa Webcam Utility");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Root(), ignored);
        });
        return fs::path(pattern);
    }();
    return root;
}

void WriteSceneFile(const std::string& bytes)
{
    // Called for its side effects: the folder and OXW_ROOT have to exist before the save directory
    // is looked up.
    Root();
    const fs::path folder(WideToUtf8(GetSceneSaveDirectory()));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a load opens the file.
    std::ofstream(folder / ("scene" + std::to_string(kSceneId)), std::ios::binary) << bytes;
}

void BM_ParseSceneFileOf20000Regions(benchmark::State& state)
{
    const std::string bytes = SceneFileBytes();
    for (auto _ : state) {
        // A new message in each pass keeps the allocation of all regions in the measured time; a
        // reused one would hold on to its memory.
        api::APICommand command;
        benchmark::DoNotOptimize(command.ParseFromString(bytes));
    }
    state.SetLabel("the floor: protobuf parse of the same bytes");
}
BENCHMARK(BM_ParseSceneFileOf20000Regions)->Unit(benchmark::kMillisecond);

void BM_LoadSceneFileOf20000Regions(benchmark::State& state)
{
    const std::string bytes = SceneFileBytes();
    // Declared before the manager and so destroyed after it, which keeps the pointer given to
    // SetFileServices valid for the manager's whole life.
    TemplateServices services;
    SceneManager manager;
    manager.SetFileServices(&services);
    const FolderHandle folder = OpenSceneSaveDirectory();
    for (auto _ : state) {
        // Writing the file is timed together with loading it.
        WriteSceneFile(bytes);
        benchmark::DoNotOptimize(manager.LoadScene(kSceneId, folder, true));
        // The scene is removed off the clock, so that the next pass loads into a manager that no
        // longer holds this id.
        state.PauseTiming();
        manager.DestroyScene(kSceneId, false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadSceneFileOf20000Regions)->Unit(benchmark::kMillisecond);

void BM_MoveTemplateOfLoadedScene(benchmark::State& state)
{
    TemplateServices services;
    SceneManager manager;
    manager.SetFileServices(&services);
    WriteSceneFile(SceneFileBytes());
    manager.LoadScene(kSceneId, OpenSceneSaveDirectory(), true);
    Scene& scene = *manager.GetScene(kSceneId);
    double shift = 0.01;
    for (auto _ : state) {
        // Opened before the placement changes and applied after it; both ends count towards the
        // time of a move.
        LayoutTransaction move(scene, 0);
        Quor::SourcePlacement placement = scene.GetLayout(0)->GetPlacement();
        placement.targetX += shift;
        // The sign flips each pass, so the template goes 0.01 to the right and then back: every
        // pass is a real move, yet it never drifts out of the frame.
        shift = -shift;
        scene.GetLayout(0)->SetPlacement(placement);
        move.Apply();
    }
    // The count tells how many of the 20,000 regions the timed moves had to deal with; it is read
    // before DestroyScene, after which the scene reference must not be used.
    state.SetLabel(std::to_string(scene.Regions().size()) + " regions kept");
    manager.DestroyScene(kSceneId, false);
}
BENCHMARK(BM_MoveTemplateOfLoadedScene)->Unit(benchmark::kMicrosecond);

}  // namespace
