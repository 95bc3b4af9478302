/*
 * Maps Windows-style file access and disposition values onto POSIX calls that work on plain
 * descriptors. sSub_createFile does the opening, and the append helper goes through it. Each call
 * that takes a descriptor rejects negative ones, so a failed open can be passed on unchecked.
 */
#include "upnp/sys/sSubFile.h"

#include "platform/TextEncoding.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int accessFlags(std::uint32_t access)
{
    const bool read = (access & kGenericRead) != 0;
    const bool write = (access & kGenericWrite) != 0;
    if (read && write)
        return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

// -1 for a disposition CreateFileW does not know.
int dispositionFlags(std::uint32_t disposition)
{
    // Zero is a valid answer here, for kOpenExisting, which is why an unknown value needs -1.
    switch (disposition) {
    case kCreateNew:
        return O_CREAT | O_EXCL;
    case kCreateAlways:
        return O_CREAT | O_TRUNC;
    case kOpenExisting:
        return 0;
    case kOpenAlways:
        return O_CREAT;
    case kTruncateExisting:
        return O_TRUNC;
    default:
        return -1;
    }
}

}  // namespace

bool sSub_isFolder(const wchar_t* path)
{
    struct stat info { };
    return path != nullptr && ::stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int sSub_createFile(
    const wchar_t* path, std::uint32_t access, std::uint32_t /*sharing*/, std::uint32_t disposition)
{
    const int how = dispositionFlags(disposition);
    // A how of -1 has to stop here, since combined with the other flags it would set every bit.
    if (path == nullptr || how < 0)
        return kNoFile;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The mode
    // matters only on creation and is narrowed by the umask.
    return ::open(
        WideToUtf8(path).c_str(), accessFlags(access) | how | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The descriptor starts at offset 0 without O_APPEND, so call sSub_seekFileEnd(file, 0) before
// writing to keep existing contents.
int sSub_openFileForAppend(const wchar_t* path)
{
    return sSub_createFile(path, kGenericWrite, kFileShareRead, kOpenAlways);
}

bool sSub_seekFileEnd(int file, std::int64_t distance)
{
    return file >= 0 && ::lseek(file, static_cast<off_t>(distance), SEEK_END) >= 0;
}

std::uint32_t sSub_writeWideText(int file, const wchar_t* text)
{
    if (file < 0 || text == nullptr)
        return 0;
    const std::string bytes = WideToUtf16Le(text);
    std::uint32_t written = 0;
    // A write may accept only part of the bytes, so the loop resumes after them. An interrupted
    // call is retried, and any other failure returns the count so far.
    while (written < bytes.size()) {
        const ssize_t step = ::write(file, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += static_cast<std::uint32_t>(step);
    }
    return written;
}

bool sSub_closeFile(int file)
{
    return file >= 0 && ::close(file) == 0;
}
