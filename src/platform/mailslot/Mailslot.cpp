#include "platform/mailslot/Mailslot.h"

#include "platform/FileSystem.h"
#include "platform/Win32Error.h"
#include "platform/sync/ThreadIdentity.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kRoot[] = "/dev/shm/oxw-mailslot";
constexpr char kOwnerFile[] = ".owner";
constexpr char kMessagePrefix[] = "m-";
constexpr char kSlotPrefix[] = "\\\\.\\mailslot\\";

std::atomic<uint32_t> counter{0};

std::string UniqueTail()
{
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-"
        + std::to_string(static_cast<unsigned>(std::rand()));
}

bool EnsureRoot()
{
    if (::mkdir(kRoot, 01777) == 0) {
        ::chmod(kRoot, 01777);
        return true;
    }
    return errno == EEXIST;
}

// Removes a folder of message files (no subfolders).
void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                ::unlink((folder + "/" + entry->d_name).c_str());
            }
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

struct SlotOwner {
    ProcessIdentity process;
    uint32_t maxMessageSize = 0;
};

// The owner record of a slot folder; errno is left from the failure when there is none.
bool ReadOwner(const std::string& folder, SlotOwner& owner)
{
    const int fd = ::open((folder + "/" + kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[128] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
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

Mailslot::Mailslot(std::string folder, uint32_t maxMessageSize, uint32_t readTimeout)
    : folder_(std::move(folder))
    , maxMessageSize_(maxMessageSize)
    , readTimeout_(readTimeout)
{
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify_ >= 0) {
        ::inotify_add_watch(notify_, folder_.c_str(), IN_MOVED_TO);
    }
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
    const std::string temporary = std::string(kRoot) + "/.new-" + UniqueTail();
    if (::mkdir(temporary.c_str(), 0700) != 0) {
        Win32::SetLastError(Win32::FromErrno(errno));
        return nullptr;
    }
    const ProcessIdentity self = ProcessIdentity::Current();
    char owner[128];
    const int length = std::snprintf(
        owner, sizeof owner, "%d %" PRIu64 " %u\n", self.pid, self.startTime, maxMessageSize);
    const int fd = ::open(
        (temporary + "/" + kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::fchmod(fd, 0644) == 0
        && WriteAll(fd, std::string_view(owner, static_cast<std::size_t>(length)));
    if (fd >= 0) {
        ::close(fd);
    }
    // Everyone: others may add messages but not list or remove them.
    const mode_t mode = security == ObjectSecurity::Everyone ? 01733 : 0700;
    if (!written || ::chmod(temporary.c_str(), mode) != 0) {
        const int error = errno;
        RemoveFolder(temporary);
        Win32::SetLastError(Win32::FromErrno(error));
        return nullptr;
    }
    for (int round = 0; round < 2; ++round) {
        if (::rename(temporary.c_str(), folder.c_str()) == 0) {
            Win32::SetLastError(Win32::kNoError);
            return std::unique_ptr<Mailslot>(new Mailslot(folder, maxMessageSize, readTimeoutMs));
        }
        SlotOwner existing;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            break;
        }
        if (ReadOwner(folder, existing) && existing.process.IsAlive()) {
            RemoveFolder(temporary);
            Win32::SetLastError(Win32::kErrorAlreadyExists);
            return nullptr;
        }
        // The slot of a creator that ended without closing it.
        const std::string stale = std::string(kRoot) + "/.gone-" + UniqueTail();
        if (::rename(folder.c_str(), stale.c_str()) == 0) {
            RemoveFolder(stale);
        }
    }
    const int error = errno;
    RemoveFolder(temporary);
    Win32::SetLastError(error == EEXIST || error == ENOTEMPTY ? Win32::kErrorAlreadyExists
                                                              : Win32::FromErrno(error));
    return nullptr;
}

Mailslot::~Mailslot()
{
    if (notify_ >= 0) {
        ::close(notify_);
    }
    // Renamed away first, so that writers fail at once instead of filling a folder being removed.
    const std::string gone = std::string(kRoot) + "/.gone-" + UniqueTail();
    RemoveFolder(::rename(folder_.c_str(), gone.c_str()) == 0 ? gone : folder_);
}

std::string Mailslot::Oldest(uint32_t* count) const
{
    std::string oldest;
    uint32_t messages = 0;
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, kMessagePrefix, 2) != 0) {
                continue;
            }
            ++messages;
            if (oldest.empty() || std::strcmp(entry->d_name, oldest.c_str()) < 0) {
                oldest = entry->d_name;
            }
        }
        ::closedir(dir);
    }
    if (count != nullptr) {
        *count = messages;
    }
    return oldest;
}

bool Mailslot::GetInfo(MailslotInfo& info) const
{
    info.maxMessageSize = maxMessageSize_;
    info.readTimeout = readTimeout_;
    info.nextSize = kMailslotNoMessage;
    const std::string oldest = Oldest(&info.messageCount);
    struct stat file { };
    if (!oldest.empty() && ::stat((folder_ + "/" + oldest).c_str(), &file) == 0) {
        info.nextSize = static_cast<uint32_t>(file.st_size);
    }
    Win32::SetLastError(Win32::kNoError);
    return true;
}

bool Mailslot::WaitForMessage(std::string& file)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        file = Oldest(nullptr);
        if (!file.empty()) {
            return true;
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
        pollfd ready{notify_, POLLIN, 0};
        // Looked at again now and then, should a notification be lost with the queue full.
        ::poll(&ready, 1, waitMs < 0 || waitMs > 1000 ? 1000 : waitMs);
        char drain[4096];
        while (::read(notify_, drain, sizeof drain) > 0) { }
    }
}

bool Mailslot::Read(std::vector<uint8_t>& message, MailslotSender* sender)
{
    std::string file;
    for (;;) {
        if (!WaitForMessage(file)) {
            return false;
        }
        const std::string path = folder_ + "/" + file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info { };
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            ::unlink(path.c_str());
            continue;
        }
        message.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < message.size()) {
            const ssize_t got = ::read(fd, message.data() + done, message.size() - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        ::unlink(path.c_str());
        if (done != message.size()) {
            continue;
        }
        if (sender != nullptr) {
            // "m-<time>-<pid>-...": the pid the writer gave; the user is the file's owner.
            sender->pid = 0;
            const char* dash = std::strchr(file.c_str() + 2, '-');
            if (dash != nullptr) {
                sender->pid = static_cast<int32_t>(std::strtol(dash + 1, nullptr, 10));
            }
            sender->uid = info.st_uid;
        }
        Win32::SetLastError(Win32::kNoError);
        return true;
    }
}

bool Mailslot::Read(void* buffer, uint32_t capacity, uint32_t& bytesRead, MailslotSender* sender)
{
    bytesRead = 0;
    MailslotInfo info;
    std::string file;
    if (!WaitForMessage(file)) {
        return false;
    }
    GetInfo(info);
    if (info.nextSize != kMailslotNoMessage && info.nextSize > capacity) {
        return Fail(Win32::kErrorInsufficientBuffer);
    }
    std::vector<uint8_t> message;
    if (!Read(message, sender)) {
        return false;
    }
    if (message.size() > capacity) {
        return Fail(Win32::kErrorInsufficientBuffer);
    }
    if (!message.empty()) {
        std::memcpy(buffer, message.data(), message.size());
    }
    bytesRead = static_cast<uint32_t>(message.size());
    return true;
}

std::unique_ptr<MailslotWriter> MailslotWriter::Open(const ObjectName& name)
{
    const std::string folder = MailslotFolder(name);
    SlotOwner owner;
    if (folder.empty()) {
        Win32::SetLastError(Win32::kErrorFileNotFound);
        return nullptr;
    }
    if (!ReadOwner(folder, owner)) {
        Win32::SetLastError(Win32::FromErrno(errno));
        return nullptr;
    }
    if (!owner.process.IsAlive()) {
        Win32::SetLastError(Win32::kErrorFileNotFound);
        return nullptr;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        Win32::SetLastError(Win32::FromErrno(errno));
        return nullptr;
    }
    Win32::SetLastError(Win32::kNoError);
    return std::unique_ptr<MailslotWriter>(new MailslotWriter(folder, owner.maxMessageSize));
}

bool MailslotWriter::Write(const void* data, std::size_t size)
{
    if (size > maxMessageSize_) {
        return Fail(Win32::kErrorInvalidParameter);
    }
    const std::string tail = UniqueTail();
    const std::string temporary = folder_ + "/.w-" + tail;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Fail(Win32::FromErrno(errno));
    }
    const bool written = ::fchmod(fd, 0644) == 0
        && WriteAll(fd, std::string_view(static_cast<const char*>(data), size));
    const int error = errno;
    ::close(fd);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%020" PRIu64,
        static_cast<uint64_t>(now.tv_sec) * uint64_t{1000000000}
            + static_cast<uint64_t>(now.tv_nsec));
    if (!written
        || ::rename(
               temporary.c_str(), (folder_ + "/" + kMessagePrefix + stamp + "-" + tail).c_str())
            != 0) {
        const int renameError = written ? errno : error;
        ::unlink(temporary.c_str());
        return Fail(Win32::FromErrno(renameError));
    }
    Win32::SetLastError(Win32::kNoError);
    return true;
}
