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

std::wstring SaveDirectory(std::wstring_view name)
{
    const std::wstring folder = GetDataFolder();
    if (!CreateFolder(folder)) {
        return {};
    }
    const std::wstring sub = JoinPath(folder, name);
    return CreateFolder(sub) ? sub : std::wstring();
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
    if (!state.folder) {
        state.folder = JoinPath(GetDataRoot(), kDataFolderName);
    }
    return *state.folder;
}

void ResetDataFolder()
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    state.folder.reset();
}

void MoveDataFolder(const std::wstring& path, bool store)
{
    if (path.empty()) {
        return;
    }
    if (!IsUsableRoot(path)) {
        Log("SetUserDataDirectory: ignoring unusable data folder " + WideToUtf8(path),
            LogLevel::Warning);
        return;
    }
    {
        DataFolderState& state = DataFolder();
        const std::lock_guard lock(state.mutex);
        state.folder = JoinPath(path, kDataFolderName);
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
