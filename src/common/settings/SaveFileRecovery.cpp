#include "common/settings/SaveFileRecovery.h"

#include "base/Log.h"
#include "platform/ProcessTable.h"
#include "platform/TextEncoding.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kTemporaryMark = ".tmp.";

std::optional<long> DecimalOf(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// The writer's process id of a name "<target>.tmp.<pid>.<n>"; nothing for any other name.
std::optional<int> WriterOf(const std::string& name)
{
    const size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) {
        return std::nullopt;
    }
    const std::string_view tail = std::string_view(name).substr(mark + kTemporaryMark.size());
    const size_t dot = tail.find('.');
    if (dot == std::string_view::npos || !DecimalOf(tail.substr(dot + 1))) {
        return std::nullopt;
    }
    const std::optional<long> pid = DecimalOf(tail.substr(0, dot));
    if (!pid || *pid <= 0) {
        return std::nullopt;
    }
    return static_cast<int>(*pid);
}

bool IsRunning(int pid)
{
    return GetProcessExeFile(pid).has_value();
}

}  // namespace

bool MoveUnreadableSaveAside(
    const FolderHandle& folder, std::wstring_view name, const std::string& operation)
{
    constexpr int kAttempts = 100;
    if (!folder.Holds(name)) {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::wstring base = std::wstring(name) + L".unreadable-" + Utf8ToWide(stamp);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::wstring to = attempt == 1 ? base : base + L"-" + std::to_wstring(attempt);
        // A name not there is free; one that cannot be looked at is not taken either.
        if (folder.Holds(to)) {
            continue;
        }
        const std::string path = WideToUtf8(folder.PathOf(to));
        if (!folder.Rename(name, to)) {
            Log(operation + ": unable to move the unreadable file aside to " + path,
                LogLevel::Error);
            return false;
        }
        Log(operation + ": unreadable file moved aside to " + path, LogLevel::Warning);
        return true;
    }
    Log(operation + ": unable to move the unreadable file aside to "
            + WideToUtf8(folder.PathOf(base)),
        LogLevel::Error);
    return false;
}

int RemoveStaleSaveTemporaries(const FolderHandle& folder)
{
    int removed = 0;
    const auto entries = folder.List();
    if (!entries) {
        return 0;
    }
    for (const FolderEntry& entry : *entries) {
        const std::optional<int> writer = WriterOf(WideToUtf8(entry.name));
        if (writer && !entry.isFolder && !IsRunning(*writer) && folder.RemoveFile(entry.name)) {
            ++removed;
        }
    }
    return removed;
}
