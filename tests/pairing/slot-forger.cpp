// Plays another local user who forges mailslot messages: it puts each entry into the slot's
// folder under a file name that names the pid it chooses, as a writer of the platform's slots
// would name its own, and sets the slot's message event "<slot>-EVT". An entry is a message given
// in hex, "sparse:SIZE" for a sparse file of SIZE bytes, "folder" for an empty folder, or
// "folders:N" for N empty folders, made at once. "next-writers:N" instead makes ahead the
// temporary names that the first writes of the next N processes would take, were a name made of
// a writer's pid, its count of writes and the value an unseeded rand() starts with.
// "messages:N" puts N messages of one byte ("x") in, each as a single entry is put, and "temporaries:N"
// makes N empty files under names a writer gives its messages while it writes them.
//   slot-forger SLOT PID ENTRY...
// Exit 0 when every entry was placed, 1 when the folder refused one, 2 on a usage error.
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kSparse[] = "sparse:";
constexpr char kFolders[] = "folders:";
constexpr char kNextWriters[] = "next-writers:";
constexpr char kMessages[] = "messages:";
constexpr char kTemporaries[] = "temporaries:";

// The time of the monotonic clock in nanoseconds, in the 20 digits of a message's file name.
std::string Stamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%020" PRIu64,
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec));
    return stamp;
}

// The count after a prefix the entry begins with, -1 when it begins otherwise.
long CountAfter(const std::string& entry, const char* prefix)
{
    const std::string text = prefix;
    return entry.rfind(text, 0) == 0 ? std::strtol(entry.c_str() + text.size(), nullptr, 10) : -1;
}

// A number the kernel tells in a file of /proc/sys.
long ReadNumber(const char* path)
{
    long number = 0;
    if (FILE* file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%ld", &number) != 1) {
            number = 0;
        }
        std::fclose(file);
    }
    return number;
}

bool MakeFolders(const std::string& folder, const char* pid, long count)
{
    const std::string stamp = Stamp();
    for (long i = 0; i < count; ++i) {
        const std::string name
            = folder + "/m-" + stamp + "-" + pid + "-" + std::to_string(i) + "-0";
        if (::mkdir(name.c_str(), 0755) != 0) {
            std::perror("slot-forger");
            return false;
        }
    }
    return true;
}

// A new empty file; false, said on standard error, when it cannot be made.
bool MakeEmpty(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("slot-forger");
        return false;
    }
    ::close(fd);
    return true;
}

// The pids the system gives next, from the last one it gave on, wrapping as it does past its
// largest to the lowest it gives again.
bool MakeNextWriters(const std::string& folder, long count)
{
    constexpr long kLowestAfterWrap = 300;
    const long last = ReadNumber("/proc/sys/kernel/ns_last_pid");
    const long largest = ReadNumber("/proc/sys/kernel/pid_max") - 1;
    const unsigned guess = static_cast<unsigned>(std::rand());
    for (long i = 1; i <= count; ++i) {
        long pid = last + i;
        if (pid > largest) {
            pid = kLowestAfterWrap + (pid - largest - 1);
        }
        if (!MakeEmpty(folder + "/.w-" + std::to_string(pid) + "-0-" + std::to_string(guess))) {
            return false;
        }
    }
    return true;
}

bool MakeTemporaries(const std::string& folder, long count)
{
    for (long i = 0; i < count; ++i) {
        if (!MakeEmpty(folder + "/.w-planted-" + std::to_string(i))) {
            return false;
        }
    }
    return true;
}

// The entry under its temporary name; false with errno.
bool Make(const std::string& temporary, const std::string& entry)
{
    if (entry == "folder") {
        return ::mkdir(temporary.c_str(), 0755) == 0;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool made = false;
    if (entry.rfind(kSparse, 0) == 0) {
        made = ::ftruncate(fd, std::strtoll(entry.c_str() + sizeof kSparse - 1, nullptr, 10)) == 0;
    } else {
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i + 1 < entry.size(); i += 2) {
            bytes.push_back(
                static_cast<unsigned char>(std::strtoul(entry.substr(i, 2).c_str(), nullptr, 16)));
        }
        made = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    ::close(fd);
    return made;
}

bool Place(const std::string& slot, const char* pid, const std::string& entry)
{
    const std::string folder = MailslotFolder(ObjectName(slot));
    if (const long count = CountAfter(entry, kNextWriters); count >= 0) {
        return MakeNextWriters(folder, count);
    }
    if (const long count = CountAfter(entry, kFolders); count >= 0) {
        if (!MakeFolders(folder, pid, count)) {
            return false;
        }
        Sync::SetEvent(Sync::OpenEvent(ObjectName(slot + "-EVT")));
        return true;
    }
    if (const long count = CountAfter(entry, kTemporaries); count >= 0) {
        return MakeTemporaries(folder, count);
    }
    const long messages = CountAfter(entry, kMessages);
    for (long i = 0; i < (messages < 0 ? 1 : messages); ++i) {
        const std::string temporary = folder + "/.w-forged";
        const std::string name = "/m-" + Stamp() + "-" + pid + "-0-0";
        if (!Make(temporary, messages >= 0 ? "78" : entry)
            || ::rename(temporary.c_str(), (folder + name).c_str()) != 0) {
            std::perror("slot-forger");
            return false;
        }
    }
    Sync::SetEvent(Sync::OpenEvent(ObjectName(slot + "-EVT")));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: slot-forger SLOT PID ENTRY...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        if (!Place(argv[1], argv[2], argv[i])) {
            return 1;
        }
    }
    return 0;
}
