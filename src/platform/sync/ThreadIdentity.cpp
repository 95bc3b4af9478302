#include "platform/sync/ThreadIdentity.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct StatFields {
    char state = 0;
    uint64_t startTime = 0;
};

// The state (field 3) and start time (field 22) of a /proc stat file; nothing read: state 0.
StatFields ReadStat(const std::string& path)
{
    StatFields fields;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fields;
    }
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0) {
        return fields;
    }
    buffer[length] = '\0';
    // The command name in parentheses may hold blanks; the fields count from its closing one.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0') {
        return fields;
    }
    fields.state = close[2];
    int index = 3;
    for (const char* p = close + 3; *p != '\0'; ++p) {
        if (*p == ' ' && ++index == 22) {
            fields.startTime = std::strtoull(p + 1, nullptr, 10);
            break;
        }
    }
    return fields;
}

std::string ProcPath(int32_t pid)
{
    return "/proc/" + std::to_string(pid);
}

// An ended thread or process not yet reaped has done its last work.
bool Running(char state)
{
    return state != 0 && state != 'Z' && state != 'X';
}

}  // namespace

uint64_t ProcessStartTime(int32_t pid)
{
    return pid > 0 ? ReadStat(ProcPath(pid) + "/stat").startTime : 0;
}

ProcessIdentity ProcessIdentity::Current()
{
    const int32_t pid = static_cast<int32_t>(::getpid());
    thread_local ProcessIdentity self{};
    // Looked up again after a fork, whose child is another process.
    if (self.pid != pid) {
        self = ProcessIdentity{pid, ProcessStartTime(pid)};
    }
    return self;
}

bool ProcessIdentity::IsAlive() const
{
    if (pid <= 0) {
        return false;
    }
    const StatFields fields = ReadStat(ProcPath(pid) + "/stat");
    return Running(fields.state) && fields.startTime == startTime;
}

ThreadIdentity ThreadIdentity::Current()
{
    return ThreadIdentity{ProcessIdentity::Current(), static_cast<int32_t>(::gettid())};
}

bool ThreadIdentity::IsAlive() const
{
    return process.IsAlive()
        && Running(
            ReadStat(ProcPath(process.pid) + "/task/" + std::to_string(tid) + "/stat").state);
}
