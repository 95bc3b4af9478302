// Scene files and the mapping file as a crash, another program or a hand edit may leave them:
// the bytes are both scene file 5 and the mapping file. Loading never crashes, and what a load
// made of them saves into files that load back into the same saves.
#include "OxwServiceAPI.pb.h"
#include "common/settings/DataFolders.h"
#include "common/settings/ServiceSettings.h"
#include "platform/FileSystem.h"
#include "platform/TextEncoding.h"
#include "service/scenes/SceneManager.h"
#include "service/scenes/tests/TemplateStream.h"
#include "service/sources/InputStream.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace api = oxwservice::common::protobuf;
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxFile = 1 << 22;
constexpr int32_t kSceneId = 5;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Input stream 1 is a 32 x 32 template with one transparent window, 2 a plain picture.
class Services final : public ISceneFileServices {
public:
    Services()
    {
        streams_[0] = MakeTemplateStream(1, 32, 32, {{4, 4, 28, 28}});
        const std::vector<uint32_t> pixels(32 * 32, 0xFF204060u);
        auto picture = std::make_unique<BasicBMP4>(
            ImageGeometry::Bgra(32, 32), reinterpret_cast<const uint8_t*>(pixels.data()));
        streams_[1] = std::make_unique<InputStream>(
            kInputStreamPicture, InputStreamImage{std::move(picture)});
        streams_[1]->SetStreamId(2);
    }
    InputStream* GetInputStream(int32_t id) override
    {
        return id == 1 || id == 2 ? streams_[size_t(id - 1)].get() : nullptr;
    }
    void AddCameraToSceneForLoad(
        Scene&, const std::string&, const std::string&, const api::APIFrameModifier&) override
    { }
    void AddCaptureDeviceToScene(Scene&, const std::string&, const api::APIFrameModifier&) override
    { }

private:
    std::unique_ptr<InputStream> streams_[2];
};

fs::path SceneFolder()
{
    static const fs::path folder = fs::path(WideToUtf8(GetSceneSaveDirectory()));
    return folder;
}

std::wstring FileOf(const std::string& name)
{
    return Utf8ToWide((SceneFolder() / name).string());
}

std::optional<std::string> Read(const std::string& name)
{
    return ReadWholeFile(FileOf(name), kMaxFile);
}

// Empties the scene folder, files moved aside included.
void ClearFolder()
{
    for (const auto& entry : fs::directory_iterator(SceneFolder())) {
        fs::remove_all(entry.path());
    }
}

// One service life: the mapping read at construction, the scenes loaded and saved, the mapping
// written at the end. Answers the scene file and mapping file it leaves.
std::pair<std::optional<std::string>, std::optional<std::string>> Life(Services& services)
{
    {
        SceneManager manager;
        manager.SetFileServices(&services);
        manager.LoadScenes();
        manager.DestroyAllScenes();
    }
    return {Read("scene" + std::to_string(kSceneId)), Read("mapping")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path root
        = fs::temp_directory_path() / ("oxw-fuzz-scene-file-" + std::to_string(getpid()));
    const fs::path product = root / "ProgramData" / "Norva" / "Oxa Webcam Utility";
    fs::create_directories(product);
    setenv("OXW_ROOT", root.c_str(), 1);
    // Small frame channels: each life makes and ends the scenes it loads.
    ServiceSettings::SetStreamSize({64, 36});
    Check(!SceneFolder().empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) {
        return 0;
    }
    static Services services;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ClearFolder();
    Check(WriteFileReplacing(FileOf("scene" + std::to_string(kSceneId)), bytes));
    Check(WriteFileReplacing(FileOf("mapping"), bytes));

    const auto first = Life(services);
    const auto second = Life(services);
    // The first life rewrote whatever it loaded; the second loads that and writes it again.
    Check(second == first);
    return 0;
}
