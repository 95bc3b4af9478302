#include "platform/FileSystem.h"

#include "platform/Guid.h"
#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int fd)
        : fd_(fd)
    { }
    ~ScopedDescriptor() { close(fd_); }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

private:
    int fd_;
};

std::string TemporaryNameFor(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    return target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
}

// Makes the entries of the folder durable; the descriptor held is for paths only, so "." is
// opened from it to be synced.
bool SyncFolder(int pathFd)
{
    const int fd = openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // EINVAL: the file system keeps no folder to sync; what it has is as durable as it gets.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    return (close(fd) == 0) && synced;
}

// A name that stays in the folder it is looked up in.
bool IsOneComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The whole of a just opened file (taken over and closed here); nothing when it did not open,
// is not a regular file or is larger than maxBytes.
std::optional<std::string> ReadOpenedFile(int fd, std::size_t maxBytes)
{
    if (fd < 0) {
        return std::nullopt;
    }
    const ScopedDescriptor guard(fd);
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::size_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    // Read straight into the result, a byte beyond the limit at most, so that the reader needs
    // no buffer on the stack: threads with small stacks read files too.
    constexpr std::size_t kChunk = 65536;
    std::string bytes;
    for (;;) {
        const std::size_t start = bytes.size();
        const std::size_t room = std::min(kChunk, maxBytes - start) + 1;
        bytes.resize(start + room);
        const ssize_t got = read(fd, bytes.data() + start, room);
        bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() > maxBytes) {
            return std::nullopt;
        }
    }
}

// The entries of a folder (taken over and closed here) without "." and ".."; fstatFlags tell
// whether an entry that is a link counts as what it leads to. Nothing when it did not open.
std::optional<std::vector<FolderEntry>> ListOpenedFolder(DIR* opened, int fstatFlags)
{
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opened, closedir);
    if (!folder) {
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info { };
            isFolder = fstatat(dirfd(folder.get()), entry->d_name, &info, fstatFlags) == 0
                && S_ISDIR(info.st_mode);
        }
        entries.push_back({Utf8ToWide(name), isFolder});
    }
    return entries;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReserveFile(int fd, std::uint64_t size)
{
    if (size == 0) {
        return true;
    }
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return false;
    }
    int error = EINTR;
    while (error == EINTR) {
        error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    }
    errno = error;
    return error == 0;
}

int CreateUniqueFile(int folder, const std::string& prefix, unsigned mode, std::string& name)
{
    int fd = -1;
    while (fd < 0) {
        name = prefix + UniqueNameTail();
        fd = ::openat(
            folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return -1;
        }
    }
    // The mode given to openat passes through the umask.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(folder, name.c_str(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

bool CreateFolder(const std::wstring& path)
{
    const std::string native = WideToUtf8(path);
    if (mkdir(native.c_str(), 0755) == 0) {
        return true;
    }
    return errno == EEXIST && FolderExists(path);
}

bool FolderExists(const std::wstring& path)
{
    struct stat info { };
    return stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::wstring& path)
{
    struct stat info { };
    return stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::wstring& path)
{
    return ListOpenedFolder(opendir(WideToUtf8(path).c_str()), 0);
}

std::optional<std::string> ReadWholeFile(const std::wstring& path, std::size_t maxBytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer; only regular files are read.
    return ReadOpenedFile(
        open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), maxBytes);
}

bool WriteFileReplacing(const std::wstring& path, std::string_view bytes)
{
    const auto [folder, name] = FolderHandle::OpenParentOf(path);
    return folder.WriteFileReplacing(name, bytes);
}

FolderHandle::FolderHandle(int fd, std::wstring path)
    : fd_(fd)
    , path_(std::move(path))
{ }

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
    , stoppedAtLink_(other.stoppedAtLink_)
{
    other.path_.clear();
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
        stoppedAtLink_ = other.stoppedAtLink_;
    }
    return *this;
}

FolderHandle FolderHandle::Open(const std::wstring& path)
{
    const int fd = open(WideToUtf8(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? FolderHandle() : FolderHandle(fd, path);
}

std::pair<FolderHandle, std::wstring> FolderHandle::OpenParentOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L'/');
    if (separator == std::wstring::npos) {
        return {Open(L"."), path};
    }
    return {Open(separator == 0 ? L"/" : path.substr(0, separator)), path.substr(separator + 1)};
}

std::wstring FolderHandle::CurrentPath() const
{
    if (fd_ < 0) {
        return {};
    }
    char target[PATH_MAX];
    const std::string link = WideToUtf8(DescriptorPath());
    const ssize_t size = readlink(link.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target || target[0] != '/') {
        return {};
    }
    return Utf8ToWide(std::string_view(target, static_cast<std::size_t>(size)));
}

std::wstring FolderHandle::DescriptorPath() const
{
    return fd_ < 0 ? std::wstring() : L"/proc/self/fd/" + std::to_wstring(fd_);
}

FolderHandle FolderHandle::SubFolder(std::wstring_view name, bool make, Links links) const
{
    const std::string native = WideToUtf8(name);
    if (fd_ < 0 || !IsOneComponent(native)) {
        return {};
    }
    if (make && mkdirat(fd_, native.c_str(), 0755) != 0 && errno != EEXIST) {
        return {};
    }
    // The object standing there now, a link itself when links are refused: what it is, is then
    // told from the descriptor, not from a second look that another process could outrun.
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    const int fd = openat(fd_, native.c_str(), O_PATH | O_CLOEXEC | noFollow);
    if (fd < 0) {
        return {};
    }
    FolderHandle sub(fd, JoinPath(path_, name));
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        FolderHandle closed;
        closed.stoppedAtLink_ = S_ISLNK(info.st_mode);
        return closed;
    }
    return sub;
}

bool FolderHandle::WriteFileReplacing(std::wstring_view name, std::string_view bytes) const
{
    const std::string target = WideToUtf8(name);
    if (fd_ < 0 || !IsOneComponent(target)) {
        return false;
    }
    const std::string temporary = TemporaryNameFor(target);
    const int fd = openat(
        fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // The bytes reach the disk before the rename, so a crash never leaves an empty save behind.
    bool written = WriteAll(fd, bytes) && fdatasync(fd) == 0;
    written = (close(fd) == 0) && written;
    if (!written || renameat(fd_, temporary.c_str(), fd_, target.c_str()) != 0) {
        unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    // The rename is an entry of the folder: until the folder reaches the disk too, a power loss
    // may bring the old file back.
    return SyncFolder(fd_);
}

std::optional<std::string> FolderHandle::ReadFile(
    std::wstring_view name, std::size_t maxBytes) const
{
    const std::string native = WideToUtf8(name);
    if (fd_ < 0 || !IsOneComponent(native)) {
        return std::nullopt;
    }
    // No link is followed, and a terminal standing there never becomes the reader's.
    return ReadOpenedFile(
        openat(fd_, native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY),
        maxBytes);
}

FolderHandle::Entry FolderHandle::EntryAt(std::wstring_view name) const
{
    const std::string native = WideToUtf8(name);
    if (fd_ < 0 || !IsOneComponent(native)) {
        return Entry::None;
    }
    struct stat info { };
    if (fstatat(fd_, native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return Entry::None;
    }
    return S_ISLNK(info.st_mode) ? Entry::Link : Entry::Other;
}

std::wstring FolderHandle::PathOf(std::wstring_view name) const
{
    return JoinPath(path_, name);
}

std::optional<std::vector<FolderEntry>> FolderHandle::List() const
{
    if (fd_ < 0) {
        return std::nullopt;
    }
    // The descriptor held is for paths only; "." opened from it is this very folder, readable.
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return std::nullopt;
    }
    return ListOpenedFolder(folder, AT_SYMLINK_NOFOLLOW);
}

FolderHandle FolderHandle::NewSubFolder(std::wstring_view name) const
{
    const std::string native = WideToUtf8(name);
    if (fd_ < 0 || !IsOneComponent(native) || mkdirat(fd_, native.c_str(), 0755) != 0) {
        return {};
    }
    return SubFolder(name, false, Links::Refuse);
}

bool FolderHandle::RemoveFile(std::wstring_view name) const
{
    const std::string native = WideToUtf8(name);
    return fd_ >= 0 && IsOneComponent(native) && unlinkat(fd_, native.c_str(), 0) == 0;
}

bool FolderHandle::Rename(
    std::wstring_view from, const FolderHandle& into, std::wstring_view to) const
{
    const std::string source = WideToUtf8(from);
    const std::string target = WideToUtf8(to);
    return fd_ >= 0 && into.fd_ >= 0 && IsOneComponent(source) && IsOneComponent(target)
        && renameat(fd_, source.c_str(), into.fd_, target.c_str()) == 0;
}

std::wstring FileNameOf(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}
