#pragma once

#include "platform/tests/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

// A tmpfs mounted with the options given on /dev/shm for the calling thread and the threads it
// starts from then on, as InPrivateShm gives a child: for a test of code that runs threads of its
// own, which a forked child would lack. Taken away again when it goes. Needs root.
class PrivateShmMount {
public:
    explicit PrivateShmMount(const char* options)
        : mounted_(::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", "/dev/shm", "tmpfs", 0, options) == 0)
    { }
    ~PrivateShmMount()
    {
        if (mounted_) {
            ::umount2("/dev/shm", MNT_DETACH);
        }
    }
    PrivateShmMount(const PrivateShmMount&) = delete;
    PrivateShmMount& operator=(const PrivateShmMount&) = delete;

    bool Mounted() const { return mounted_; }

private:
    bool mounted_;
};

// Runs body in a child with a /dev/shm of its own, a tmpfs mounted with the options given, so
// that what the test makes, replaces or fills there touches no other process's objects. Needs
// root; 100 when the child cannot have it.
template <typename Body> int InPrivateShm(const char* options, Body body)
{
    return InChild([&] {
        const PrivateShmMount shm(options);
        return shm.Mounted() ? body() : 100;
    });
}

// Writes the file into /dev/shm until there is no room left, as another user may; false when it
// could not be made or stopped for another reason.
inline bool FillShm(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) { }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}
