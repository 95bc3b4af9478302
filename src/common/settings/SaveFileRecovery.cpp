#include "common/settings/SaveFileRecovery.h"

#include "base/Log.h"
#include "platform/ProcessTable.h"
#include "platform/TextEncoding.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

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

bool MoveUnreadableSaveAside(const std::wstring& file, const std::string& operation)
{
    constexpr int kAttempts = 100;
    const std::string from = WideToUtf8(file);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(fs::path(from), error))) {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = from + ".unreadable-" + stamp;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::string to = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // A name not there is free; one that cannot be looked at is not taken either.
        if (fs::exists(fs::symlink_status(fs::path(to), error))) {
            continue;
        }
        fs::rename(fs::path(from), fs::path(to), error);
        if (error) {
            Log(operation + ": unable to move the unreadable file aside to " + to, LogLevel::Error);
            return false;
        }
        Log(operation + ": unreadable file moved aside to " + to, LogLevel::Warning);
        return true;
    }
    Log(operation + ": unable to move the unreadable file aside to " + base, LogLevel::Error);
    return false;
}

int RemoveStaleSaveTemporaries(const std::wstring& folder)
{
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(fs::path(WideToUtf8(folder)), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::optional<int> writer = WriterOf(entry->path().filename().string());
        std::error_code ignored;
        if (writer && !IsRunning(*writer) && entry->is_regular_file(ignored)
            && fs::remove(entry->path(), ignored)) {
            ++removed;
        }
    }
    return removed;
}
