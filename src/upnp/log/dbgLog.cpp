/*
 * Appends a banner and a closing blank pair to a log file, opening and closing it for each write.
 * The path is fixed in the constructor, but the folder is checked again on every append.
 * dbgLogStart and dbgLogEnd share one process-wide object, made under a mutex by whichever is
 * called first; a file name given after that has no effect.
 */
#include "upnp/log/dbgLog.h"

#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder where another user could swap the file for something else is refused.
bool folderIsSafe(const std::string& folder)
{
    struct stat info { };
    // lstat does not follow a link, so a folder that is itself a link fails the directory test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    bool owner = info.st_uid == 0 || info.st_uid == ::geteuid();
    // Mode 0755 passes, while 0775 and 0777 are refused.
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::wstring choosePath(const std::wstring& name)
{
    const std::wstring root = GetOxwRoot();
    const std::wstring tmp = JoinPath(root, L"_tmp2k");
    if (isDirectory(WideToUtf8(tmp)))
        return JoinPath(tmp, name);
    return JoinPath(root, name);
}

}  // namespace

bool DebugLogFile::append(const std::wstring& text) const
{
    std::string path = WideToUtf8(path_);
    std::string folder = path.substr(0, path.find_last_of('/'));
    if (!folderIsSafe(folder)) {
        dbgOut("dbgLog |[FAILED]unsafe folder %s", folder.c_str());
        return false;
    }
    // O_NOFOLLOW makes the open fail when the file name itself is a link, which the folder check
    // does not cover; O_APPEND puts each write at the current end.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        dbgOut("dbgLog |[FAILED]open %s", path.c_str());
        return false;
    }
    std::string bytes = WideToUtf16Le(text);
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A short write counts as a failure too, although the bytes that got out stay in the file.
    bool complete = written == static_cast<ssize_t>(bytes.size());
    if (!complete)
        dbgOut("dbgLog |[FAILED]write %s", path.c_str());
    ::close(fd);
    return complete;
}

namespace {

std::wstring banner()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[256];
    // The build date is the moment this source was compiled. tm_year counts from 1900 and tm_mon
    // from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text,
        "//////// ---- %s Build DLL ---- /////////////////////// BuildDate[%s]-[%s]"
        "  NowDate[%4d-%02d-%02d]-[%2d:%02d:%02d] ////////\r\n",
        "Release", __DATE__, __TIME__, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec);
    return Utf8ToWide(text);
}

}  // namespace

DebugLogFile::DebugLogFile(const std::wstring& fileName)
    : path_(choosePath(fileName.empty() ? L"DebugUtl.log" : fileName))
{ }

bool DebugLogFile::writeBanner() const
{
    return append(banner());
}

bool DebugLogFile::writeEnd() const
{
    return append(L"\r\n\r\n");
}

namespace {

std::mutex& processLogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold processLogMutex() for as long as they use the returned reference, since the pointer
// is filled on first use.
std::unique_ptr<DebugLogFile>& processLog()
{
    static std::unique_ptr<DebugLogFile> log;
    return log;
}

}  // namespace

void dbgLogStart(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> lock(processLogMutex());
    if (!processLog())
        processLog() = std::make_unique<DebugLogFile>(fileName);
    processLog()->writeBanner();
}

void dbgLogEnd()
{
    std::lock_guard<std::mutex> lock(processLogMutex());
    if (!processLog())
        processLog() = std::make_unique<DebugLogFile>();
    processLog()->writeEnd();
}
