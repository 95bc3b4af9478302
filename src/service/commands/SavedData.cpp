#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/CommandRequest.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/ConfigFile.h"
#include "common/settings/DataFolders.h"
#include "common/settings/SaveFileRecovery.h"
#include "common/settings/ServiceSettings.h"
#include "platform/FileSystem.h"
#include "platform/TextEncoding.h"
#include "service/commands/APICommandManager.h"
#include "service/runtime/DynamicDrivers.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace api = oxwservice::common::protobuf;

namespace {

int32_t StartupScene()
{
    return ServiceSettings::IsLegacy ? 0 : ServiceSettings::StartupSceneId.load();
}

void ResetStartupScene()
{
    ServiceSettings::StartupSceneId = 0;
    if (!ServiceSettings::IsLegacy) {
        SaveConfigFile();
    }
}

// "Unreadable saves 2026-12-19 095300" in the data folder, or with " (2)" and so on after it when
// an earlier failed load of the same second made that one.
FolderHandle MakeAsideFolder(const FolderHandle& dataFolder)
{
    constexpr int kAttempts = 100;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H%M%S", &local);
    const std::string name = std::string("Unreadable saves ") + stamp;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::wstring aside
            = Utf8ToWide(attempt == 1 ? name : name + " (" + std::to_string(attempt) + ")");
        FolderHandle made = dataFolder.NewSubFolder(aside);
        if (made.IsOpen()) {
            return made;
        }
        if (!dataFolder.Holds(aside)) {
            Log("LoadSavedData: unable to create " + WideToUtf8(dataFolder.PathOf(aside)),
                LogLevel::Error);
            return {};
        }
    }
    Log("LoadSavedData: unable to create a folder for " + name, LogLevel::Error);
    return {};
}

// Keeps the save folders the load could not read: they go into a dated folder beside them, so
// the user's files survive while the service starts afresh. Each is moved by its name in the
// data folder, a link itself rather than what it leads to.
void MoveSaveFoldersAside()
{
    const FolderHandle dataFolder = OpenDataFolder();
    if (!dataFolder.IsOpen()) {
        Log("LoadSavedData: unable to access save directory", LogLevel::Error);
        return;
    }
    const FolderHandle aside = MakeAsideFolder(dataFolder);
    if (!aside.IsOpen()) {
        return;
    }
    for (const std::wstring_view name : {L"InputStream", L"Camera", L"Device", L"Scene"}) {
        // A folder missing is made first, as opening it for a save would.
        const FolderHandle folder = dataFolder.SubFolder(name, true, FolderHandle::Links::Refuse);
        if (!folder.IsOpen() && !folder.StoppedAtLink()) {
            continue;
        }
        if (!dataFolder.Rename(name, aside, name)) {
            Log("LoadSavedData: unable to move " + WideToUtf8(dataFolder.PathOf(name)) + " aside",
                LogLevel::Error);
        }
    }
    Log("LoadSavedData: unreadable saves moved to " + WideToUtf8(aside.Path()), LogLevel::Warning);
}

// Each save folder can be listed; otherwise its files cannot be told apart and the whole set is
// withdrawn.
bool SaveFoldersReadable()
{
    for (const std::wstring& folder : {GetInputStreamSaveDirectory(), GetCameraSaveDirectory(),
             GetDeviceSaveDirectory(), GetSceneSaveDirectory()}) {
        if (folder.empty() || !ListFolder(folder)) {
            return false;
        }
    }
    return true;
}

// Saves killed halfway leave their temporary files; those of processes still running are being
// written now.
void RemoveStaleTemporaries()
{
    int removed = 0;
    for (FolderHandle (*open)() :
        {&OpenDataFolder, &OpenInputStreamSaveDirectory, &OpenCameraSaveDirectory,
            &OpenDeviceSaveDirectory, &OpenSceneSaveDirectory, &OpenStatsSaveDirectory}) {
        removed += RemoveStaleSaveTemporaries(open());
    }
    // The product folder holds the pairing service's history too, whose temporaries are its own.
    removed += RemoveStaleSaveTemporaries(FolderHandle::Open(GetProductFolder()),
        {FileNameOf(GetUserConfigPath()), FileNameOf(DynamicDrivers::GetFilterConfigPath())});
    if (removed > 0) {
        Log("LoadSavedData: " + std::to_string(removed)
                + " temporary files of interrupted saves removed",
            LogLevel::Info);
    }
}

}  // namespace

void APICommandManager::TearDownSavedState()
{
    eventSender_->Clear();
    {
        DeferredRequestSends sends;
        const std::lock_guard lock(streamRequestsMutex_);
        DestroyStreamRequestLocked(0, 0, true, nullptr, false, sends);
    }
    DestroyAllScenes();
    DestroyAllInputStreams();
    DestroyAllCameras();
}

bool APICommandManager::LoadSaveFiles()
{
    // Every kind loads whatever of it can be read; a file that cannot is moved aside by its
    // loader, and a scene that names what did not load keeps its other sources.
    bool complete = inputStreams_.LoadInputStreams();
    complete = cameraManager_.LoadCameras() && complete;
    complete = captureDevices_.LoadDevices() && complete;
    complete = sceneManager_.LoadScenes() && complete;
    return complete;
}

void APICommandManager::RemoveUnusedCaptureDevices()
{
    for (;;) {
        struct Known {
            std::string name;
            std::string id;
        };
        std::vector<Known> devices;
        captureDevices_.ForEachDevice([&](ICaptureDevice& device) {
            devices.push_back({device.GetName(), device.GetId()});
        });
        const auto unused = std::find_if(devices.begin(), devices.end(),
            [&](const Known& device) { return !sceneManager_.IsSourceInUse(device.id); });
        if (unused == devices.end()) {
            return;
        }
        while (captureDevices_.GetDevice(unused->name) != nullptr) {
            captureDevices_.CloseDevice(unused->name);
        }
        captureDevices_.SaveDevices();
    }
}

void APICommandManager::LoadSavedData(APIResponse& response)
{
    TearDownSavedState();
    RemoveStaleTemporaries();
    if (!SaveFoldersReadable()) {
        // Nothing can be told apart: everything goes; the files stay, moved aside, and so do
        // the statistics, the settings file and the pairing history.
        MoveSaveFoldersAside();
        sceneManager_.ClearMapping();
        if (sceneManager_.GetScene(0) == nullptr) {
            sceneManager_.CreateScene(0);
        }
        ResetStartupScene();
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    const bool complete = LoadSaveFiles();
    if (sceneManager_.GetScene(0) == nullptr) {
        sceneManager_.CreateScene(0);
    }
    if (sceneManager_.GetScene(StartupScene()) == nullptr) {
        ResetStartupScene();
    }
    {
        const std::lock_guard lock(sceneManager_.StartMutex());
        sceneManager_.StartScene(StartupScene());
    }
    sceneManager_.SetSceneAsMainPreview(0, true);
    RemoveUnusedCaptureDevices();
    for (int32_t id = 0; id < InputStreamManager::kSlotCount; ++id) {
        InputStream* stream = inputStreams_.GetInputStream(id);
        if (stream != nullptr && !sceneManager_.IsSourceInUse(stream)) {
            inputStreams_.DestroyInputStream(id);
        }
    }
    captureDevices_.ForgetPresentDevices();
    response.set_response_code(complete ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}

void APICommandManager::StoreAll(APICommand&, APIResponse& response)
{
    bool stored = inputStreams_.SaveInputStreams();
    stored = cameraManager_.SaveCameras() && stored;
    stored = captureDevices_.SaveDevices() && stored;
    stored = sceneManager_.SaveScenes() && stored;
    if (!stored) {
        Log("APICommandManager::StoreAll: error saving", LogLevel::Error);
    }
    response.set_response_code(stored ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}

void APICommandManager::ClearAllSaves(APICommand&, APIResponse& response)
{
    TearDownSavedState();
    for (int32_t id = 0; id < InputStreamManager::kSlotCount; ++id) {
        inputStreams_.DeleteInputStream(id);
    }
    cameraManager_.DeleteCameras();
    captureDevices_.DeleteDevices();
    for (int32_t id = 0; id < SceneManager::kSlotCount; ++id) {
        sceneManager_.DeleteScene(id);
    }
    // The empty map is written at once, as every change of it is: the pairs of the scenes just
    // deleted would otherwise name the scenes made next, once a crash skipped a later write.
    sceneManager_.ClearMapping();
    sceneManager_.SaveMapping();
    dataCollector_.Clear(true);
    const FolderHandle dataFolder = OpenDataFolder();
    if (dataFolder.IsOpen()) {
        dataFolder.RemoveFile(L"config.ini");
    }
    api::APICommand forget;
    forget.set_command_type(api::APICommand::CAMERA_CLEAR_PAIRED_HISTORY);
    MessagePort port;
    port.SetTargetName(kPairingCommandChannel);
    if (!RequestSucceeds(port, forget.SerializeAsString())) {
        Log("ClearAllSaves: error clearing pairing history", LogLevel::Error);
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}
