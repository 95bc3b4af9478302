#include "common/settings/DataFolders.h"

#include "base/Log.h"
#include "common/settings/RefusedRootLog.h"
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
constexpr std::wstring_view kDataFolderName = L"Oxa Webcam Utility";

// A root the data folder lies under, and whether it must be checked: a folder in a profile can
// be changed by its owner at any time, so links under it are checked at each use.
struct DataRoot {
    std::wstring path;
    bool checked = false;
};

struct DataFolderState {
    std::mutex mutex;
    // The root the process started with: where the saves go back to when a root a client named
    // is refused. A refused one gives way to the common application data folder's.
    std::optional<DataRoot> startRoot;
    // The root a client named for the folder, empty for the process's own.
    std::wstring namedRoot;
    // The roots refused and when they were told so.
    RefusedRootLog toldRefused;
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

// The drive's Users folder as written and with its links resolved; empty when it cannot be told.
std::pair<std::filesystem::path, std::filesystem::path> UsersFolder()
{
    const std::wstring drive = DriveRoot();
    if (drive.empty()) {
        return {};
    }
    const std::filesystem::path users(JoinPath(drive, L"\\Users"));
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(users, error);
    return {users.lexically_normal(), error ? std::filesystem::path() : resolved};
}

// Whether the path, as written, names a folder inside a profile (the drive's Users\<name>).
bool LiesInAProfile(const std::filesystem::path& path, const std::filesystem::path& users)
{
    if (users.empty()) {
        return false;
    }
    const std::filesystem::path inside = path.lexically_normal().lexically_relative(users);
    if (inside.empty()) {
        return false;
    }
    const std::filesystem::path profile = *inside.begin();
    return profile != "." && profile != ".." && !profile.empty();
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
// data of a user is taken: a folder inside a profile, links resolved.
bool IsInsideAProfile(const std::wstring& path)
{
    const std::filesystem::path users = UsersFolder().second;
    if (users.empty() || HoldsDanglingLink(std::filesystem::path(path))) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path folder
        = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return !error && LiesInAProfile(folder, users);
}

// A root whose owner may change links below it: one in a profile as written or as resolved.
bool NeedsChecks(const std::wstring& root)
{
    const auto [users, resolved] = UsersFolder();
    return LiesInAProfile(std::filesystem::path(root), users)
        || LiesInAProfile(std::filesystem::path(root), resolved);
}

bool IsLink(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// Saves below a checked root are opened from it without following links, so the data folder
// must be no link and lie, like its root, in a profile.
bool LeadsIntoAProfile(const std::wstring& root)
{
    const std::wstring folder = JoinPath(root, kDataFolderName);
    return IsInsideAProfile(root) && !IsLink(folder) && IsInsideAProfile(folder);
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
    return FolderExists(path) && LeadsIntoAProfile(path);
}

void LogUnusableRootLocked(DataFolderState& state, const std::wstring& root)
{
    std::uint64_t notTold = 0;
    if (state.toldRefused.Refused(root, notTold)) {
        Log("SetUserDataDirectory: ignoring unusable data folder " + WideToUtf8(root)
                + (notTold == 0 ? std::string()
                                : " (" + std::to_string(notTold) + " more not logged)"),
            LogLevel::Warning);
    }
}

// The root of the common application data folder: the profiles' owners cannot change it.
DataRoot FallbackRoot()
{
    return {JoinPath(GetProgramDataPath(), L"\\Norva"), false};
}

DataRoot CurrentRootLocked(DataFolderState& state)
{
    if (!state.startRoot) {
        const std::wstring root = GetDataRoot();
        state.startRoot = DataRoot{root, NeedsChecks(root)};
    }
    if (!state.namedRoot.empty()) {
        return {state.namedRoot, true};
    }
    return *state.startRoot;
}

// A root is refused for good once it or a folder below it leads out of the profiles: a named
// one gives way to the start root, the start root to the common application data folder's.
void RefuseRootLocked(DataFolderState& state)
{
    if (!state.namedRoot.empty()) {
        LogUnusableRootLocked(state, state.namedRoot);
        state.namedRoot.clear();
        return;
    }
    LogUnusableRootLocked(state, state.startRoot->path);
    state.startRoot = FallbackRoot();
}

// The root of the data folder, checked again when it needs checks.
DataRoot UsableRootLocked(DataFolderState& state)
{
    for (;;) {
        const DataRoot root = CurrentRootLocked(state);
        if (!root.checked || LeadsIntoAProfile(root.path)) {
            return root;
        }
        RefuseRootLocked(state);
    }
}

struct FolderStep {
    std::wstring_view name;
    bool make;
};

struct OpenedBelowRoot {
    FolderHandle folder;
    bool refused = false;
};

// Opens the folders of the steps one below the other from the root. Below a checked root no
// link is followed, and the root and the last folder must lie in a profile as their descriptors
// tell it, else the root is refused; a folder that cannot be made or opened leaves the result
// closed.
OpenedBelowRoot OpenBelowRoot(const DataRoot& root, std::initializer_list<FolderStep> steps)
{
    const FolderHandle::Links links
        = root.checked ? FolderHandle::Links::Refuse : FolderHandle::Links::Follow;
    const std::filesystem::path users = UsersFolder().second;
    const auto leadsOut = [&](const FolderHandle& folder) {
        return root.checked && !LiesInAProfile(std::filesystem::path(folder.CurrentPath()), users);
    };
    FolderHandle folder = FolderHandle::Open(root.path);
    if (!folder.IsOpen()) {
        return {};
    }
    if (leadsOut(folder)) {
        return {FolderHandle(), true};
    }
    for (const FolderStep& step : steps) {
        folder = folder.SubFolder(step.name, step.make, links);
        if (!folder.IsOpen()) {
            return {FolderHandle(), folder.StoppedAtLink()};
        }
    }
    if (leadsOut(folder)) {
        return {FolderHandle(), true};
    }
    return {std::move(folder), false};
}

// The data folder or one of its save sub-folders, made when missing and opened for writing.
FolderHandle OpenSaveFolder(std::wstring_view name)
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    for (;;) {
        const DataRoot root = UsableRootLocked(state);
        OpenedBelowRoot opened = name.empty()
            ? OpenBelowRoot(root, {{kDataFolderName, true}})
            : OpenBelowRoot(root, {{kDataFolderName, true}, {name, true}});
        if (!opened.refused) {
            return std::move(opened.folder);
        }
        RefuseRootLocked(state);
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
    return JoinPath(UsableRootLocked(state).path, kDataFolderName);
}

void ResetDataFolder()
{
    DataFolderState& state = DataFolder();
    const std::lock_guard lock(state.mutex);
    state.startRoot.reset();
    state.namedRoot.clear();
    state.toldRefused.Clear();
}

void MoveDataFolder(const std::wstring& path, bool store)
{
    if (path.empty()) {
        return;
    }
    const bool usable = IsUsableRoot(path);
    {
        DataFolderState& state = DataFolder();
        const std::lock_guard lock(state.mutex);
        if (!usable) {
            LogUnusableRootLocked(state, path);
            return;
        }
        // The start root is the one the process would have used had no client named one.
        CurrentRootLocked(state);
        state.namedRoot = path;
    }
    if (store) {
        WritePrivateProfileString(L"User", L"DataDirPath", path, GetUserConfigPath());
    }
}

FolderHandle OpenDataFolder()
{
    return OpenSaveFolder({});
}

FolderHandle OpenInputStreamSaveDirectory()
{
    return OpenSaveFolder(L"InputStream");
}

FolderHandle OpenCameraSaveDirectory()
{
    return OpenSaveFolder(L"Camera");
}

FolderHandle OpenDeviceSaveDirectory()
{
    return OpenSaveFolder(L"Device");
}

FolderHandle OpenSceneSaveDirectory()
{
    return OpenSaveFolder(L"Scene");
}

FolderHandle OpenStatsSaveDirectory()
{
    return OpenSaveFolder(L"Stats");
}

std::wstring GetInputStreamSaveDirectory()
{
    return OpenInputStreamSaveDirectory().Path();
}

std::wstring GetCameraSaveDirectory()
{
    return OpenCameraSaveDirectory().Path();
}

std::wstring GetDeviceSaveDirectory()
{
    return OpenDeviceSaveDirectory().Path();
}

std::wstring GetSceneSaveDirectory()
{
    return OpenSceneSaveDirectory().Path();
}

std::wstring GetStatsSaveDirectory()
{
    return OpenStatsSaveDirectory().Path();
}

void CopyTemplateImages()
{
    constexpr std::size_t kCopyLimit = std::size_t{1} << 30;
    const std::wstring source
        = JoinPath(GetProgramFilesPath(), L"\\Norva\\Oxa Webcam Utility Pro\\template");
    const std::wstring root = GetDataRoot();
    if (source.empty() || root.empty()) {
        return;
    }
    // Only the last level is made; the folders on the way are the user's.
    const OpenedBelowRoot opened = OpenBelowRoot(
        {root, NeedsChecks(root)}, {{L"Oxa-Webcam-Utility", false}, {L"template", true}});
    if (opened.refused) {
        Log("CopyTemplateImages: ignoring unusable template folder "
                + WideToUtf8(JoinPath(root, L"\\Oxa-Webcam-Utility\\template")),
            LogLevel::Warning);
    }
    const FolderHandle& destination = opened.folder;
    const auto entries = destination.IsOpen() ? ListFolder(source) : std::nullopt;
    if (!entries) {
        return;
    }
    for (const FolderEntry& entry : *entries) {
        if (entry.isFolder) {
            continue;
        }
        const std::wstring name = AsciiLower(entry.name);
        if (name.size() > 3 && name.ends_with(L".png")) {
            const std::optional<std::string> bytes
                = ReadWholeFile(JoinPath(source, L"\\" + entry.name), kCopyLimit);
            if (bytes) {
                destination.WriteFileReplacing(name, *bytes);
            }
        }
    }
}
