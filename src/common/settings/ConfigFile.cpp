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
#include <mutex>
#include <optional>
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

using Values = std::array<std::int32_t, KeyCount>;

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

void Apply(const Values& value)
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

Values CurrentValues()
{
    const StreamSize size = ServiceSettings::GetStreamSize();
    Values value{};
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

// How the settings in memory stand to config.ini: the values they held when they last agreed
// with the file (it was read or written, or found unreadable and left alone), and whether a
// save of other values failed since. Those are changes the file does not hold yet, which a
// reload must not take back. A failed read or write is told once per file until one succeeds.
struct FileState {
    std::mutex mutex;
    std::wstring file;
    std::optional<Values> agreed;
    bool unsaved = false;
    std::wstring toldUnreadable;
    std::wstring toldUnwritable;
};

FileState& State()
{
    static FileState state;
    return state;
}

void AgreeLocked(FileState& state, const std::wstring& file, const Values& values)
{
    state.file = file;
    state.agreed = values;
    state.unsaved = false;
}

// Logs the line once for the file, until the operation succeeds for it again.
void TellOnceLocked(std::wstring& told, const std::wstring& file, const std::string& line)
{
    if (told != file) {
        told = file;
        Log(line + WideToUtf8(file), LogLevel::Warning);
    }
}

// The file's path in the opened data folder, or where it would be when the folder is closed.
std::wstring ConfigPathIn(const FolderHandle& folder)
{
    return folder.IsOpen() ? folder.PathOf(kFileName) : GetConfigFilePath();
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
    FileState& state = State();
    const std::lock_guard lock(state.mutex);
    // With no folder there is no file: every key then reads as its default.
    const FolderHandle folder = OpenDataFolder();
    const std::wstring file = ConfigPathIn(folder);
    if (state.unsaved && state.file == file) {
        return true;
    }
    // A file that is there but cannot be read for now (a folder or a link in its place, a read
    // error) is no missing file: the values stay, and the next save does not write the
    // defaults over the user's file.
    const std::optional<PrivateProfileSnapshot> profile
        = PrivateProfileSnapshot::Read(folder, kFileName);
    if (!profile) {
        TellOnceLocked(state.toldUnreadable, file, "LoadConfigFile: unable to read ");
        AgreeLocked(state, file, CurrentValues());
        return false;
    }
    state.toldUnreadable.clear();
    Values value{};
    for (std::size_t key = 0; key < KeyCount; ++key) {
        value[key] = profile->GetInt(kSection, kKeys[key].name, kKeys[key].missing);
    }
    Apply(value);
    AppNameMap::Instance().Load(*profile);
    AgreeLocked(state, file, CurrentValues());
    return true;
}

bool SaveConfigFile()
{
    if (ServiceSettings::IsLegacy) {
        return true;
    }
    FileState& state = State();
    const std::lock_guard lock(state.mutex);
    // Read and replaced in the folder as it was opened, so a link swapped in on its path
    // meanwhile is not followed.
    const FolderHandle folder = OpenDataFolder();
    const std::wstring file = ConfigPathIn(folder);
    const Values value = CurrentValues();
    std::vector<ProfileEntry> entries;
    for (std::size_t key = 0; key < KeyCount; ++key) {
        entries.push_back({kKeys[key].name, std::to_wstring(value[key])});
    }
    // One replacement of the file, so the proxy reading it meanwhile never sees half a save.
    if (!WritePrivateProfileStrings(kSection, entries, folder, kFileName)) {
        TellOnceLocked(state.toldUnwritable, file, "SaveConfigFile: unable to write ");
        state.unsaved = state.file == file && state.agreed != value;
        return false;
    }
    state.toldUnwritable.clear();
    AgreeLocked(state, file, value);
    return true;
}
