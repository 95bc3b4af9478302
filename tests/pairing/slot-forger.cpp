// Plays another local user who forges mailslot messages: it puts each entry into the slot's
// folder under a file name that names the pid it chooses, as a writer of the platform's slots
// would name its own, and sets the slot's message event "<slot>-EVT". An entry is a message given
// in hex, "sparse:SIZE" for a sparse file of SIZE bytes, or "folder" for an empty folder.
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
    const std::string temporary = folder + "/.w-forged";
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char name[96];
    std::snprintf(name, sizeof name, "/m-%020" PRIu64 "-%s-0-0",
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec), pid);
    if (!Make(temporary, entry) || ::rename(temporary.c_str(), (folder + name).c_str()) != 0) {
        std::perror("slot-forger");
        return false;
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
