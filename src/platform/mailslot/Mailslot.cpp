#include "platform/mailslot/Mailslot.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/UserProcess.h"
#include "platform/Win32Error.h"
#include "platform/sync/ThreadIdentity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kRoot[] = "/dev/shm/oxw-mailslot";
constexpr char kOwnerFile[] = ".owner";
constexpr char kMessagePrefix[] = "m-";
// A message being written, before it is renamed in.
constexpr char kTemporaryPrefix[] = ".w-";
// An entry that is no message and could not be removed, as the reader moved it aside.
constexpr char kDiscardedPrefix[] = ".bad-";
constexpr char kSlotPrefix[] = "\\\\.\\mailslot\\";
constexpr mode_t kRootMode = 01777;
constexpr mode_t kSlotMode = 0700;
// Everyone: others may add messages but not list or remove them.
constexpr mode_t kEveryoneSlotMode = 01733;

// A message is its writer's and its reader's alone. A writer writes only into a slot of root or
// of its own user, so owner access is what both need: the owner writes, and the reader is the
// owner or root.
constexpr mode_t kMessageMode = 0600;

// The folder of every slot. Its owner may rename or remove any slot in it, sticky bit or not, so
// only one of root or of this user, with mode 1777, is used; another is moved aside and made
// anew when this process may (root may), else refused.
bool EnsureRoot()
{
    for (int round = 0; round < 2; ++round) {
        if (::mkdir(kRoot, kRootMode) == 0) {
            // The mode given to mkdir passes through the umask.
            return ::chmod(kRoot, kRootMode) == 0;
        }
        struct stat info { };
        if (errno != EEXIST || ::lstat(kRoot, &info) != 0) {
            return false;
        }
        if (S_ISDIR(info.st_mode) && (info.st_uid == 0 || info.st_uid == ::geteuid())
            && (info.st_mode & 07777) == kRootMode) {
            return true;
        }
        const std::string aside = std::string(kRoot) + ".gone-" + UniqueNameTail();
        if (::rename(kRoot, aside.c_str()) != 0) {
            errno = EACCES;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// A folder of a path, opened without following a link in its place; -1 with errno.
int OpenFolder(const std::string& folder, int access)
{
    return ::open(folder.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the files of a folder through its descriptor, so that nothing a link points to is
// touched, and its empty subfolders (another user's entries), and then the folder.
void RemoveFolder(const std::string& folder)
{
    const int fd = OpenFolder(folder, O_RDONLY);
    if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0
                && ::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
                ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR);
            }
        }
        ::closedir(dir);
    } else if (fd >= 0) {
        ::close(fd);
    }
    ::rmdir(folder.c_str());
}

struct SlotOwner {
    ProcessIdentity process;
    uint32_t maxMessageSize = 0;
};

// The owner record of a slot folder, which must be a file of the folder's owner; errno is left
// from the failure when there is none.
bool ReadOwner(int folder, const struct stat& folderInfo, SlotOwner& owner)
{
    const int fd = ::openat(folder, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info { };
    char text[128] = {};
    const bool own
        = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == folderInfo.st_uid;
    const ssize_t length = own ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    unsigned long long start = 0;
    unsigned max = 0;
    int pid = 0;
    if (length <= 0 || std::sscanf(text, "%d %llu %u", &pid, &start, &max) != 3) {
        errno = ENOENT;
        return false;
    }
    owner = {ProcessIdentity{pid, start}, max};
    return true;
}

// A slot's folder found by its name, checked through its descriptor: a folder of a slot's mode
// whose owner record names a running process of the folder's owner. Anything else, such as a
// folder another user made with a copy of a slot's record, is no slot. The Windows error, 0 when
// it is one; the descriptor (O_PATH) is then the caller's.
uint32_t OpenSlotFolder(const std::string& folder, int& fd, struct stat& info, SlotOwner& owner)
{
    fd = OpenFolder(folder, O_PATH);
    if (fd < 0) {
        return errno == ELOOP || errno == ENOTDIR ? Win32::kErrorFileNotFound
                                                  : Win32::FromErrno(errno);
    }
    uint32_t error = Win32::kNoError;
    if (::fstat(fd, &info) != 0) {
        error = Win32::FromErrno(errno);
    } else if ((info.st_mode & 07777) != kSlotMode && (info.st_mode & 07777) != kEveryoneSlotMode) {
        error = Win32::kErrorFileNotFound;
    } else if (!ReadOwner(fd, info, owner)) {
        error = Win32::FromErrno(errno);
    } else {
        // The user first, then whether the process runs: a process that took over its id meanwhile
        // has another start time.
        const std::optional<ProcessUser> user = GetProcessUser(owner.process.pid);
        if (!user || user->uid != info.st_uid || !owner.process.IsAlive()) {
            error = Win32::kErrorFileNotFound;
        }
    }
    if (error != Win32::kNoError) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

// Writes the owner record of a new slot folder, which must be this user's own.
bool WriteOwnerRecord(int folder, uint32_t maxMessageSize)
{
    struct stat info { };
    if (::fstat(folder, &info) != 0) {
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    const ProcessIdentity self = ProcessIdentity::Current();
    char owner[128];
    const int length = std::snprintf(
        owner, sizeof owner, "%d %" PRIu64 " %u\n", self.pid, self.startTime, maxMessageSize);
    const int fd
        = ::openat(folder, kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::fchmod(fd, 0644) == 0
        && WriteAll(fd, std::string_view(owner, static_cast<std::size_t>(length)));
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    errno = error;
    return written;
}

// A new slot folder under a hidden name, with its owner record and the mode given; its
// descriptor, -1 with errno.
int MakeSlotFolder(const std::string& temporary, uint32_t maxMessageSize, mode_t mode)
{
    if (::mkdir(temporary.c_str(), kSlotMode) != 0) {
        return -1;
    }
    const int folder = OpenFolder(temporary, O_RDONLY);
    if (folder >= 0 && WriteOwnerRecord(folder, maxMessageSize) && ::fchmod(folder, mode) == 0) {
        return folder;
    }
    const int error = errno;
    if (folder >= 0) {
        ::close(folder);
    }
    RemoveFolder(temporary);
    errno = error;
    return -1;
}

// Whether a slot that holds the name stays: a live slot of root or of this user. Any other
// folder is moved aside: a slot whose creator ended, and anything another user made there, which
// root's slots do not share their name with.
bool SlotStays(const std::string& folder)
{
    int fd = -1;
    struct stat info { };
    SlotOwner owner;
    if (OpenSlotFolder(folder, fd, info, owner) != Win32::kNoError) {
        return false;
    }
    ::close(fd);
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

bool Fail(uint32_t error)
{
    Win32::SetLastError(error);
    return false;
}

}  // namespace

std::string MailslotFolder(const ObjectName& name)
{
    std::string tail = name.text;
    const std::string prefix = kSlotPrefix;
    if (tail.size() >= prefix.size()
        && strncasecmp(tail.c_str(), prefix.c_str(), prefix.size()) == 0) {
        tail = tail.substr(prefix.size());
    }
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string encoded = tail.empty() ? std::string() : EncodeObjectFileName(tail);
    return encoded.empty() ? std::string() : std::string(kRoot) + "/" + encoded;
}

Mailslot::Mailslot(std::string folder, int folderFd, uint32_t maxMessageSize, uint32_t readTimeout)
    : folder_(std::move(folder))
    , folderFd_(folderFd)
    , maxMessageSize_(maxMessageSize)
    , readTimeout_(readTimeout)
{
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Writers rename their messages in; an entry made under a message's name at once is
    // announced too. Without a watch nothing is announced, as without notifications.
    if (notify_ >= 0
        && ::inotify_add_watch(notify_, ("/proc/self/fd/" + std::to_string(folderFd_)).c_str(),
               IN_MOVED_TO | IN_CREATE)
            < 0) {
        ::close(notify_);
        notify_ = -1;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

std::unique_ptr<Mailslot> Mailslot::Create(const ObjectName& name, uint32_t maxMessageSize,
    uint32_t readTimeoutMs, ObjectSecurity security)
{
    const std::string folder = MailslotFolder(name);
    if (folder.empty()) {
        Win32::SetLastError(Win32::kErrorInvalidParameter);
        return nullptr;
    }
    if (maxMessageSize == 0 || maxMessageSize > kMailslotMaxMessage) {
        maxMessageSize = kMailslotMaxMessage;
    }
    if (!EnsureRoot()) {
        Win32::SetLastError(Win32::FromErrno(errno));
        return nullptr;
    }
    // The slot is made complete under a hidden name and renamed into place; a rename onto a
    // slot that exists fails, since every slot folder holds its owner record.
    const std::string temporary = std::string(kRoot) + "/.new-" + UniqueNameTail();
    const int made = MakeSlotFolder(temporary, maxMessageSize,
        security == ObjectSecurity::Everyone ? kEveryoneSlotMode : kSlotMode);
    if (made < 0) {
        Win32::SetLastError(Win32::FromErrno(errno));
        return nullptr;
    }
    int error = 0;
    for (int round = 0; round < 2; ++round) {
        if (::rename(temporary.c_str(), folder.c_str()) == 0) {
            Win32::SetLastError(Win32::kNoError);
            return std::unique_ptr<Mailslot>(
                new Mailslot(folder, made, maxMessageSize, readTimeoutMs));
        }
        error = errno;
        if (error != EEXIST && error != ENOTEMPTY && error != ENOTDIR) {
            break;
        }
        if (SlotStays(folder)) {
            break;
        }
        const std::string stale = std::string(kRoot) + "/.gone-" + UniqueNameTail();
        if (::rename(folder.c_str(), stale.c_str()) == 0) {
            RemoveFolder(stale);
        }
    }
    ::close(made);
    RemoveFolder(temporary);
    Win32::SetLastError(error == EEXIST || error == ENOTEMPTY || error == ENOTDIR
            ? Win32::kErrorAlreadyExists
            : Win32::FromErrno(error));
    return nullptr;
}

Mailslot::~Mailslot()
{
    if (notify_ >= 0) {
        ::close(notify_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
    // Renamed away first, so that writers fail at once instead of filling a folder being removed;
    // only when the name still holds this slot's folder.
    struct stat own { };
    struct stat named { };
    const bool ours = ::fstat(folderFd_, &own) == 0 && ::lstat(folder_.c_str(), &named) == 0
        && own.st_dev == named.st_dev && own.st_ino == named.st_ino;
    ::close(folderFd_);
    if (ours) {
        const std::string gone = std::string(kRoot) + "/.gone-" + UniqueNameTail();
        RemoveFolder(::rename(folder_.c_str(), gone.c_str()) == 0 ? gone : folder_);
    }
}

void Mailslot::ListFolder()
{
    std::set<std::string> names;
    std::vector<std::string> strays;
    const int listing = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, kMessagePrefix, sizeof kMessagePrefix - 1) == 0) {
                names.emplace(entry->d_name);
            } else if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1)
                    == 0
                && entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) {
                strays.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    for (const std::string& stray : strays) {
        Discard(stray);
    }
    backlog_ = std::move(names);
    listed_ = true;
}

void Mailslot::TakeAnnouncements()
{
    if (notify_ < 0) {
        // Nothing is announced: what came meanwhile is seen when the backlog runs out.
        if (backlog_.empty()) {
            listed_ = false;
        }
    } else {
        alignas(inotify_event) char events[4096];
        ssize_t got = 0;
        while ((got = ::read(notify_, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    listed_ = false;
                } else if (event->len > 0
                    && std::strncmp(event->name, kMessagePrefix, sizeof kMessagePrefix - 1) == 0) {
                    backlog_.emplace(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    if (!listed_) {
        ListFolder();
    }
}

void Mailslot::Discard(const std::string& file) const
{
    if (::unlinkat(folderFd_, file.c_str(), 0) == 0 || errno == ENOENT) {
        return;
    }
    const std::string aside = kDiscardedPrefix + UniqueNameTail();
    if (::renameat(folderFd_, file.c_str(), folderFd_, aside.c_str()) == 0) {
        ::unlinkat(folderFd_, aside.c_str(), AT_REMOVEDIR);
    }
}

bool Mailslot::OpenOldest(Message& next, uint32_t* count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    TakeAnnouncements();
    bool opened = false;
    // The entries that are no message are taken out as the backlog holds them: listing the slot
    // again after each would cost the square of their number.
    while (!backlog_.empty() && !stopped_) {
        const std::string& name = *backlog_.begin();
        // A message is a file of its writer's within the slot's limit, never a link or a further
        // name of another file, whose owner would not be the sender; its size is checked before
        // anything is allocated for it.
        next.fd = ::openat(folderFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info { };
        if (next.fd >= 0 && ::fstat(next.fd, &info) == 0 && S_ISREG(info.st_mode)
            && info.st_nlink == 1 && static_cast<uint64_t>(info.st_size) <= maxMessageSize_) {
            next.file = name;
            next.size = static_cast<uint32_t>(info.st_size);
            next.uid = info.st_uid;
            opened = true;
            break;
        }
        if (next.fd >= 0) {
            ::close(next.fd);
            next.fd = -1;
        }
        Discard(name);
        backlog_.erase(backlog_.begin());
    }
    if (count != nullptr) {
        *count = static_cast<uint32_t>(backlog_.size());
    }
    return opened;
}

bool Mailslot::GetInfo(MailslotInfo& info)
{
    info.maxMessageSize = maxMessageSize_;
    info.readTimeout = readTimeout_;
    info.nextSize = kMailslotNoMessage;
    Message next;
    if (OpenOldest(next, &info.messageCount)) {
        ::close(next.fd);
        info.nextSize = next.size;
    }
    Win32::SetLastError(Win32::kNoError);
    return true;
}

void Mailslot::Stop()
{
    stopped_ = true;
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }
}

bool Mailslot::WaitForMessage(Message& next)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (OpenOldest(next, nullptr)) {
            return true;
        }
        if (stopped_) {
            return Fail(Win32::kErrorOperationAborted);
        }
        int waitMs = -1;
        if (readTimeout_ != kMailslotWaitForever) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                     .count();
            if (elapsed >= readTimeout_) {
                return Fail(Win32::kErrorSemTimeout);
            }
            waitMs = static_cast<int>(readTimeout_ - elapsed);
        }
        if (notify_ < 0) {
            ::usleep(1000);
            continue;
        }
        pollfd ready[2] = {{notify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Looked at again now and then, should the stop have no wake-up of its own.
        ::poll(ready, wake_ >= 0 ? 2 : 1, waitMs < 0 || waitMs > 1000 ? 1000 : waitMs);
    }
}

bool Mailslot::Take(Message& next, void* into, MailslotSender* sender)
{
    auto* bytes = static_cast<uint8_t*>(into);
    std::size_t done = 0;
    while (done < next.size) {
        const ssize_t got = ::read(next.fd, bytes + done, next.size - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(next.fd);
    next.fd = -1;
    ::unlinkat(folderFd_, next.file.c_str(), 0);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        backlog_.erase(next.file);
    }
    if (done != next.size) {
        return false;
    }
    if (sender != nullptr) {
        // "m-<time>-<pid>-...": the pid the writer gave; the user is the file's owner.
        sender->pid = 0;
        const char* dash = std::strchr(next.file.c_str() + 2, '-');
        if (dash != nullptr) {
            sender->pid = static_cast<int32_t>(std::strtol(dash + 1, nullptr, 10));
        }
        sender->uid = next.uid;
    }
    Win32::SetLastError(Win32::kNoError);
    return true;
}

bool Mailslot::Read(std::vector<uint8_t>& message, MailslotSender* sender)
{
    Message next;
    for (;;) {
        if (!WaitForMessage(next)) {
            return false;
        }
        message.resize(next.size);
        if (Take(next, message.data(), sender)) {
            return true;
        }
    }
}

bool Mailslot::Read(void* buffer, uint32_t capacity, uint32_t& bytesRead, MailslotSender* sender)
{
    bytesRead = 0;
    Message next;
    for (;;) {
        if (!WaitForMessage(next)) {
            return false;
        }
        if (next.size > capacity) {
            ::close(next.fd);
            return Fail(Win32::kErrorInsufficientBuffer);
        }
        if (Take(next, buffer, sender)) {
            bytesRead = next.size;
            return true;
        }
    }
}

std::unique_ptr<MailslotWriter> MailslotWriter::Open(const ObjectName& name)
{
    const std::string folder = MailslotFolder(name);
    if (folder.empty()) {
        Win32::SetLastError(Win32::kErrorFileNotFound);
        return nullptr;
    }
    int fd = -1;
    struct stat info { };
    SlotOwner owner;
    const uint32_t error = OpenSlotFolder(folder, fd, info, owner);
    if (error != Win32::kNoError) {
        Win32::SetLastError(error);
        return nullptr;
    }
    // Only a slot of root or of this user takes this user's messages: another user may make a
    // slot of a name while its creator is down.
    const uid_t self = ::geteuid();
    if (info.st_uid != 0 && info.st_uid != self) {
        ::close(fd);
        Win32::SetLastError(Win32::kErrorFileNotFound);
        return nullptr;
    }
    // The slot's security: its creator's user and root, or everyone.
    if ((info.st_mode & 07777) != kEveryoneSlotMode && self != 0 && self != info.st_uid) {
        ::close(fd);
        Win32::SetLastError(Win32::kErrorAccessDenied);
        return nullptr;
    }
    Win32::SetLastError(Win32::kNoError);
    return std::unique_ptr<MailslotWriter>(new MailslotWriter(fd, owner.maxMessageSize));
}

MailslotWriter::~MailslotWriter()
{
    ::close(folder_);
}

bool MailslotWriter::Write(const void* data, std::size_t size)
{
    if (size > maxMessageSize_) {
        return Fail(Win32::kErrorInvalidParameter);
    }
    // Through the folder checked when the slot was opened: a folder another user puts in its
    // place later never gets a message.
    std::string temporary;
    const int fd = CreateUniqueFile(folder_, kTemporaryPrefix, kMessageMode, temporary);
    if (fd < 0) {
        return Fail(Win32::FromErrno(errno));
    }
    const std::string tail = temporary.substr(sizeof kTemporaryPrefix - 1);
    const bool written = WriteAll(fd, std::string_view(static_cast<const char*>(data), size));
    const int error = errno;
    ::close(fd);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%020" PRIu64,
        static_cast<uint64_t>(now.tv_sec) * uint64_t{1000000000}
            + static_cast<uint64_t>(now.tv_nsec));
    const std::string message = kMessagePrefix + std::string(stamp) + "-" + tail;
    if (!written || ::renameat(folder_, temporary.c_str(), folder_, message.c_str()) != 0) {
        const int renameError = written ? errno : error;
        ::unlinkat(folder_, temporary.c_str(), 0);
        return Fail(Win32::FromErrno(renameError));
    }
    Win32::SetLastError(Win32::kNoError);
    return true;
}
