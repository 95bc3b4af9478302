#include "common/settings/DataFolders.h"

#include "base/Log.h"
#include "platform/ConsoleSession.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateProfile.h"
#include "platform/TextEncoding.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace {

constexpr std::size_t kPathBufferSize = 260;
constexpr std::wstring_view kDataFolderName = L"\\Oxa Webcam Utility";

struct DataFolderState {
    std::mutex mutex;
    std::optional<std::wstring> folder;
    // The folder the process started with: where the saves go back to when a folder under a
    // client's root is refused.
    std::optional<std::wstring> startFolder;
    // The root a client named for the folder, empty for the process's own; links under it can be
    // changed at any time, so the folder is checked again at each use.
    std::wstring namedRoot;
};

DataFolderState& DataFolder()
{
    static DataFolderState state;
    return state;
}

// The folder the Windows folder lies in plays the drive; empty when it cannot be told.
std::wstring DriveRoot()
{
    const std::wstring windows = GetKnownFolderPath(KnownFolder::Windows);
    if (windows.empty()) {
        return {};
    }
    const std::size_t separator = windows.find_last_of(L'/');
    return separator == 0 || separator == std::wstring::npos ? L"/" : windows.substr(0, separator);
}

// Whether a link on the path leads nowhere: where it leads cannot be told before something
// makes its target.
bool HoldsDanglingLink(const std::filesystem::path& path)
{
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, error))
            && !std::filesystem::exists(std::filesystem::status(prefix, error))) {
            return true;
        }
    }
    return false;
}

// The service writes every later save below the folder a client names, so only the application
// data of a user is taken: a folder inside a profile (the drive's Users\<name>), links resolved.
bool IsInsideAProfile(const std::wstring& path)
{
    const std::wstring drive = DriveRoot();
    if (drive.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path users = std::filesystem::weakly_canonical(
        std::filesystem::path(JoinPath(drive, L"\\Users")), error);
    if (error) {
        return false;
    }
    if (HoldsDanglingLink(std::filesystem::path(path))) {
        return false;
    }
    const std::filesystem::path folder
        = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) {
        return false;
    }
    const std::filesystem::path inside = folder.lexically_relative(users);
    if (inside.empty()) {
        return false;
    }
    const std::filesystem::path profile = *inside.begin();
    return profile != "." && profile != ".." && !profile.empty();
}

// Rules for a folder that comes from another process. A root longer than userconfig.ini reads
// back would come back cut, naming another folder at the next start.
bool IsUsableRoot(const std::wstring& path)
{
    if (path.empty() || path.front() != L'/' || path.size() >= kPathBufferSize) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        if (std::wstring_view(path).substr(start, end - start) == L"..") {
            return false;
        }
        start = end + 1;
    }
    return FolderExists(path) && IsInsideAProfile(path);
}

void LogUnusableRoot(const std::wstring& root)
{
    Log("SetUserDataDirectory: ignoring unusable data folder " + WideToUtf8(root),
        LogLevel::Warning);
}

// A named root is refused for good once it or its data folder leads out of the profiles; the
// saves go back to the folder the process started with.
void RefuseNamedRootLocked(DataFolderState& state)
{
    LogUnusableRoot(state.namedRoot);
    state.namedRoot.clear();
    state.folder = state.startFolder;
}

void StartLocked(DataFolderState& state)
{
    if (!state.startFolder) {
        state.startFolder = JoinPath(GetDataRoot(), kDataFolderName);
    }
    if (!state.folder) {
        state.folder = state.startFolder;
    }
}

// The data folder, checked again when it lies under a client's root.
std::wstring CurrentFolderLocked(DataFolderState& state)
{
    StartLocked(state);
    if (!state.namedRoot.empty()
        && (!IsInsideAProfile(state.namedRoot) || !IsInsideAProfile(*state.folder))) {
        RefuseNamedRootLocked(state);
    }
    return *state.folder;
}

std::wstring SaveDirectory(std::wstring_view name)
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    for (;;) {
        const std::wstring folder = CurrentFolderLocked(state);
        if (!CreateFolder(folder)) {
            return {};
        }
        const std::wstring sub = JoinPath(folder, name);
        if (!CreateFolder(sub)) {
            return {};
        }
        // The sub-folder may itself be a link out of the profiles.
        if (state.namedRoot.empty() || IsInsideAProfile(sub)) {
            return sub;
        }
        RefuseNamedRootLocked(state);
    }
}

}  // namespace

std::wstring GetProgramFilesPath()
{
    return GetKnownFolderPath(KnownFolder::ProgramFiles);
}

std::wstring GetProgramDataPath()
{
    return GetKnownFolderPath(KnownFolder::CommonAppData);
}

std::wstring GetProductFolder()
{
    return JoinPath(GetProgramDataPath(), L"\\Norva\\Oxa Webcam Utility");
}

std::wstring GetUserConfigPath()
{
    return JoinPath(GetProductFolder(), L"\\userconfig.ini");
}

std::wstring GetConsoleUserName()
{
    return GetActiveConsoleUser().value_or(std::wstring());
}

std::wstring GetDataRoot()
{
    const std::wstring userConfig = GetUserConfigPath();
    if (!userConfig.empty()) {
        std::wstring configured
            = GetPrivateProfileString(L"User", L"DataDirPath", L"", kPathBufferSize, userConfig);
        if (!configured.empty()) {
            return configured;
        }
    }
    const std::wstring user = GetConsoleUserName();
    const std::wstring drive = DriveRoot();
    if (!user.empty() && !drive.empty()) {
        return JoinPath(drive, L"\\Users\\" + user + L"\\AppData\\Roaming");
    }
    return JoinPath(GetProgramDataPath(), L"\\Norva");
}

std::wstring GetDataFolder()
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    return CurrentFolderLocked(state);
}

void ResetDataFolder()
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    state.folder.reset();
    state.startFolder.reset();
    state.namedRoot.clear();
}

void MoveDataFolder(const std::wstring& path, bool store)
{
    if (path.empty()) {
        return;
    }
    const std::wstring folder = JoinPath(path, kDataFolderName);
    if (!IsUsableRoot(path) || !IsInsideAProfile(folder)) {
        LogUnusableRoot(path);
        return;
    }
    {
        DataFolderState& state = DataFolder();
        const std::lock_guard lock(state.mutex);
        StartLocked(state);
        state.folder = folder;
        state.namedRoot = path;
    }
    if (store) {
        WritePrivateProfileString(L"User", L"DataDirPath", path, GetUserConfigPath());
    }
}

std::wstring GetInputStreamSaveDirectory()
{
    return SaveDirectory(L"\\InputStream");
}

std::wstring GetCameraSaveDirectory()
{
    return SaveDirectory(L"\\Camera");
}

std::wstring GetDeviceSaveDirectory()
{
    return SaveDirectory(L"\\Device");
}

std::wstring GetSceneSaveDirectory()
{
    return SaveDirectory(L"\\Scene");
}

std::wstring GetStatsSaveDirectory()
{
    return SaveDirectory(L"\\Stats");
}

void CopyTemplateImages()
{
    const std::wstring source
        = JoinPath(GetProgramFilesPath(), L"\\Norva\\Oxa Webcam Utility Pro\\template");
    const std::wstring destination = JoinPath(GetDataRoot(), L"\\Oxa-Webcam-Utility\\template");
    if (source.empty() || destination.empty() || !CreateFolder(destination)) {
        return;
    }
    const auto entries = ListFolder(source);
    if (!entries) {
        return;
    }
    for (const FolderEntry& entry : *entries) {
        if (entry.isFolder) {
            continue;
        }
        const std::wstring name = AsciiLower(entry.name);
        if (name.size() > 3 && name.ends_with(L".png")) {
            CopyFileReplacing(
                JoinPath(source, L"\\" + entry.name), JoinPath(destination, L"\\" + name));
        }
    }
}
