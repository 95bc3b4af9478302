#include "platform/FileMapping.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kSectionMode = 0644;
// Where shm_open keeps its objects: a sticky folder, in which only an entry's owner or root may
// remove or replace it.
constexpr char kSectionFolder[] = "/dev/shm";

std::string SectionPath(const std::string& object)
{
    return kSectionFolder + object;
}

// The entry of an object name, not through a link, and never waiting on a FIFO put there.
int OpenSectionEntry(const std::string& object, int access)
{
    return ::open(
        SectionPath(object).c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Whether an object that exists is one this process's user made as Create makes it: anyone else
// who made it, or could open it for writing, would share what the writer publishes.
bool IsOwnSection(const struct stat& info, uint64_t size)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 07777) == kSectionMode && static_cast<uint64_t>(info.st_size) == size;
}

// Whether a reader may take an object for its writer's: the service runs as root, tools and
// tests as the reader's own user, and no one else may have written what it holds.
bool IsWritersSection(const struct stat& info)
{
    return S_ISREG(info.st_mode) && (info.st_uid == 0 || info.st_uid == ::geteuid())
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Closes and removes a private object that failed; -1 with the failure's errno.
int Abandon(int fd, const std::string& path)
{
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return -1;
}

// A new object of mode 0644 and the size, its memory reserved, under a private name beside the
// object's, made exclusively; -1 with errno.
int CreatePrivateSection(
    const std::string& object, uint64_t size, std::string& path, struct stat& info)
{
    // Readers of other users need 0644.
    const int fd = CreateUniqueFile(AT_FDCWD,
        std::string(kSectionFolder) + "/." + object.substr(1) + ".new-", kSectionMode, path);
    if (fd < 0) {
        return -1;
    }
    if (!ReserveFile(fd, size) || ::fstat(fd, &info) != 0) {
        return Abandon(fd, path);
    }
    return fd;
}

// Puts the object at path under the object name in place of whatever holds it. The name is never
// free in between for others to take, and once it is this user's, the sticky folder keeps others
// from removing or replacing it.
bool Publish(const std::string& path, const std::string& object)
{
    const std::string target = SectionPath(object);
    while (::rename(path.c_str(), target.c_str()) != 0) {
        if (errno != EISDIR) {
            return false;
        }
        // A folder holds the name: it changes places with the object, and is removed when empty,
        // else left under the private name.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            ::rmdir(path.c_str());
            return true;
        }
        if (errno != ENOENT) {
            return false;
        }
    }
    return true;
}

// The writer's object of the name: the existing one when it is this user's own of this size,
// else a new one. An object of another size is replaced, since shrinking it in place would fault
// readers that map the old size; so is one that another user made or that others may write.
// Either way its memory is reserved before it is used: /dev/shm is every user's to fill.
int OpenOwnSection(const std::string& object, uint64_t size, struct stat& info)
{
    int fd = OpenSectionEntry(object, O_RDWR);
    if (fd >= 0) {
        if (::fstat(fd, &info) == 0 && IsOwnSection(info, size)) {
            if (!ReserveFile(fd, size)) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        ::close(fd);
    }
    std::string path;
    fd = CreatePrivateSection(object, size, path, info);
    if (fd < 0) {
        return -1;
    }
    if (!Publish(path, object)) {
        return Abandon(fd, path);
    }
    return fd;
}

}  // namespace

FileMapping::~FileMapping()
{
    Close();
}

std::string FileMapping::ObjectName(const std::string& name)
{
    static const std::string kGlobal = "Global\\";
    std::string tail
        = name.compare(0, kGlobal.size(), kGlobal) == 0 ? name.substr(kGlobal.size()) : name;
    if (tail.empty() || tail.find_first_of("/\\") != std::string::npos || tail == "."
        || tail == "..") {
        return {};
    }
    return "/" + tail;
}

bool FileMapping::Fail(int error, int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
    lastError_ = error;
    mappingFailed_ = false;
    return false;
}

bool FileMapping::Map(int fd, uint64_t size, bool writable)
{
    void* view = ::mmap(nullptr, static_cast<size_t>(size),
        writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        Fail(errno, fd);
        mappingFailed_ = true;
        return false;
    }
    view_ = static_cast<uint8_t*>(view);
    size_ = size;
    fd_ = fd;
    lastError_ = 0;
    mappingFailed_ = false;
    return true;
}

bool FileMapping::Create(const std::string& name, uint64_t size)
{
    Close();
    createdObject_.clear();
    const std::string object = ObjectName(name);
    if (object.empty() || size == 0
        || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return Fail(EINVAL, -1);
    }
    struct stat info { };
    const int fd = OpenOwnSection(object, size, info);
    if (fd < 0) {
        return Fail(errno, -1);
    }
    if (!Map(fd, size, true)) {
        return false;
    }
    createdObject_ = object;
    createdDevice_ = static_cast<uint64_t>(info.st_dev);
    createdInode_ = static_cast<uint64_t>(info.st_ino);
    return true;
}

void FileMapping::RemoveCreatedName()
{
    if (createdObject_.empty()) {
        return;
    }
    struct stat info { };
    if (::lstat(SectionPath(createdObject_).c_str(), &info) == 0
        && static_cast<uint64_t>(info.st_dev) == createdDevice_
        && static_cast<uint64_t>(info.st_ino) == createdInode_) {
        ::shm_unlink(createdObject_.c_str());
    }
    createdObject_.clear();
}

bool FileMapping::OpenRead(const std::string& name, uint64_t minimumSize)
{
    Close();
    const std::string object = ObjectName(name);
    if (object.empty()) {
        return Fail(EINVAL, -1);
    }
    const int fd = OpenSectionEntry(object, O_RDONLY);
    if (fd < 0) {
        return Fail(errno, -1);
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        return Fail(errno, fd);
    }
    if (!IsWritersSection(info)) {
        return Fail(EACCES, fd);
    }
    if (info.st_size <= 0 || static_cast<uint64_t>(info.st_size) < minimumSize) {
        return Fail(EINVAL, fd);
    }
    return Map(fd, static_cast<uint64_t>(info.st_size), false);
}

bool FileMapping::Remove(const std::string& name)
{
    const std::string object = ObjectName(name);
    return !object.empty() && ::shm_unlink(object.c_str()) == 0;
}

bool FileMapping::ReadAt(void* destination, uint64_t length, uint64_t offset) const
{
    if (length == 0) {
        return true;
    }
    if (fd_ < 0 || destination == nullptr
        || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - length) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(destination);
    while (length != 0) {
        const ssize_t got
            = ::pread(fd_, out, static_cast<size_t>(length), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The section ends before the bytes asked for: it was cut short.
            return false;
        }
        out += got;
        length -= static_cast<uint64_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

void FileMapping::Close()
{
    if (view_ != nullptr) {
        ::munmap(view_, static_cast<size_t>(size_));
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    view_ = nullptr;
    size_ = 0;
    fd_ = -1;
}
