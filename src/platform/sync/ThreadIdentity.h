#pragma once

#include <cstdint>

// A process told apart from a later one that reuses its id, by its start time.
struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t startTime = 0;

    static ProcessIdentity Current();
    // Whether that very process still runs.
    bool IsAlive() const;
};

// A thread of a process; a mutex it owns is abandoned when it ends.
struct ThreadIdentity {
    ProcessIdentity process;
    int32_t tid = 0;

    static ThreadIdentity Current();
    bool IsAlive() const;
    bool operator==(const ThreadIdentity& other) const
    {
        return process.pid == other.process.pid && process.startTime == other.process.startTime
            && tid == other.tid;
    }
};

// The start time of a process (clock ticks after boot); 0 when it does not run.
uint64_t ProcessStartTime(int32_t pid);
