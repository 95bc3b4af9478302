#include "common/settings/ConfigFile.h"

#include "base/Log.h"
#include "common/settings/AppNameMap.h"
#include "common/settings/DataFolders.h"
#include "common/settings/ServiceSettings.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateProfile.h"
#include "platform/TextEncoding.h"

#include <array>
#include <string_view>
#include <vector>

namespace {

constexpr std::wstring_view kSection = L"Global";
constexpr std::wstring_view kFileName = L"config.ini";

// The keys of section Global in the order they are read and written, with their defaults for a
// missing key.
enum Key : std::size_t {
    StreamWidth,
    StreamHeight,
    HeadlessStreamWidth,
    HeadlessStreamHeight,
    StreamFps,
    SyncCameraTimeOnRecord,
    PreviewFps,
    Transition,
    TransitionLength,
    OptimizationMode,
    SourceResolution,
    LogLevel,
    StartupSceneId,
    EnableDynamicDrivers,
    Language,
    KeyCount,
};

struct KeySpec {
    const wchar_t* name;
    std::int32_t missing;
};

constexpr std::array<KeySpec, KeyCount> kKeys{{
    {L"StreamWidth", 1280},
    {L"StreamHeight", 720},
    {L"HeadlessStreamWidth", 1024},
    {L"HeadlessStreamHeight", 576},
    {L"StreamFps", 30},
    {L"SyncCameraTimeOnRecord", 0},
    {L"PreviewFps", 20},
    {L"Transition", 0},
    {L"TransitionLength", 1000},
    {L"OptimizationMode", 0},
    {L"SourceResolution", 1},
    {L"LogLevel", 0},
    {L"StartupSceneId", 0},
    {L"EnableDynamicDrivers", 0},
    {L"Language", -1},
}};

constexpr std::int32_t kMinimumLoadedLogLevel = 2;
constexpr std::int32_t kMaxTransitionLength = 10000;

bool IsStreamSize(std::int32_t width, std::int32_t height)
{
    return (width == 640 && height == 360) || (width == 1280 && height == 720)
        || (width == 1920 && height == 1080);
}

bool IsLanguage(std::int32_t value)
{
    return value == 1 || value == 2 || value == 3 || value == 7;
}

void Apply(const std::array<std::int32_t, KeyCount>& value)
{
    if (IsStreamSize(value[StreamWidth], value[StreamHeight])) {
        ServiceSettings::SetStreamSize({value[StreamWidth], value[StreamHeight]});
    }
    if (value[StreamFps] == 30 || value[StreamFps] == 60) {
        ServiceSettings::StreamFps = value[StreamFps];
    }
    ServiceSettings::SyncCameraTimeOnRecord = value[SyncCameraTimeOnRecord] != 0;
    if (value[PreviewFps] == 10 || value[PreviewFps] == 20 || value[PreviewFps] == 30) {
        ServiceSettings::PreviewFps = value[PreviewFps];
    }
    ServiceSettings::Transition = value[Transition];
    if (value[TransitionLength] >= 0 && value[TransitionLength] <= kMaxTransitionLength) {
        ServiceSettings::TransitionLength = value[TransitionLength];
    }
    ServiceSettings::SourceResolution = value[SourceResolution];
    ServiceSettings::LogLevel = std::max(value[LogLevel], kMinimumLoadedLogLevel);
    ServiceSettings::StartupSceneId = value[StartupSceneId];
    ServiceSettings::EnableDynamicDrivers = value[EnableDynamicDrivers] == 1;
    ServiceSettings::Language = IsLanguage(value[Language]) ? value[Language] : 1;
}

std::array<std::int32_t, KeyCount> CurrentValues()
{
    const StreamSize size = ServiceSettings::GetStreamSize();
    std::array<std::int32_t, KeyCount> value{};
    value[StreamWidth] = size.width;
    value[StreamHeight] = size.height;
    value[HeadlessStreamWidth] = size.width;
    value[HeadlessStreamHeight] = size.height;
    value[StreamFps] = ServiceSettings::StreamFps;
    value[SyncCameraTimeOnRecord] = ServiceSettings::SyncCameraTimeOnRecord ? 1 : 0;
    value[PreviewFps] = ServiceSettings::PreviewFps;
    value[Transition] = ServiceSettings::Transition;
    value[TransitionLength] = ServiceSettings::TransitionLength;
    value[OptimizationMode] = 0;
    value[SourceResolution] = ServiceSettings::SourceResolution;
    value[LogLevel] = ServiceSettings::LogLevel;
    value[StartupSceneId] = ServiceSettings::StartupSceneId;
    value[EnableDynamicDrivers] = ServiceSettings::EnableDynamicDrivers ? 1 : 0;
    value[Language] = ServiceSettings::Language;
    return value;
}

}  // namespace

std::wstring GetConfigFilePath()
{
    return JoinPath(GetDataFolder(), kFileName);
}

// LoadConfigFile creates the data folder itself and leaves a legacy installation alone.
void PrepareSettings()
{
    LoadConfigFile();
}

bool LoadConfigFile()
{
    if (ServiceSettings::IsLegacy) {
        return true;
    }
    // With no folder there is no file: every key then reads as its default.
    const FolderHandle folder = OpenDataFolder();
    const PrivateProfileSnapshot profile(
        folder.IsOpen() ? JoinPath(folder.Path(), kFileName) : std::wstring());
    std::array<std::int32_t, KeyCount> value{};
    for (std::size_t key = 0; key < KeyCount; ++key) {
        value[key] = profile.GetInt(kSection, kKeys[key].name, kKeys[key].missing);
    }
    Apply(value);
    AppNameMap::Instance().Load(profile);
    return true;
}

bool SaveConfigFile()
{
    if (ServiceSettings::IsLegacy) {
        return true;
    }
    // Read and replaced in the folder as it was opened, so a link swapped in on its path
    // meanwhile is not followed.
    const FolderHandle folder = OpenDataFolder();
    const std::wstring file
        = folder.IsOpen() ? JoinPath(folder.Path(), kFileName) : GetConfigFilePath();
    const std::array<std::int32_t, KeyCount> value = CurrentValues();
    std::vector<ProfileEntry> entries;
    for (std::size_t key = 0; key < KeyCount; ++key) {
        entries.push_back({kKeys[key].name, std::to_wstring(value[key])});
    }
    // One replacement of the file, so the proxy reading it meanwhile never sees half a save.
    if (!WritePrivateProfileStrings(kSection, entries, folder, kFileName)) {
        Log("SaveConfigFile: unable to write " + WideToUtf8(file), LogLevel::Warning);
        return false;
    }
    return true;
}
