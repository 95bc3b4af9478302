// oxw-named: shows the state of a named event, mutex or semaphore of this machine, or holds an
// event open until it is signalled.
#include "platform/sync/SyncHandle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reports on named synchronization objects and turns what it finds into text and an exit code.
// query takes one snapshot with QueryObject and prints the common lines, the lines of the kind
// found and the holders. wait opens an event and blocks until it is signalled or the time is up.
// The two commands share no state.
const char* KindName(Sync::ObjectState::Kind kind)
{
    switch (kind) {
    case Sync::ObjectState::Kind::Event:
        return "event";
    case Sync::ObjectState::Kind::Mutex:
        return "mutex";
    case Sync::ObjectState::Kind::Semaphore:
        return "semaphore";
    }
    // For a value outside the three enumerators. It equals none of the words main accepts, so
    // query then exits with 1.
    return "?";
}

int Usage()
{
    std::fputs("usage: oxw-named query event|mutex|semaphore NAME\n"
               "  prints the object's state, one NAME: VALUE a line; exit 0 when an object of\n"
               "  that kind exists, 1 when none does\n"
               "       oxw-named wait event NAME MS\n"
               "  opens the event (keeping it in being) and waits up to MS for it: prints\n"
               "  SIGNALLED and exits 0, else TIMEOUT (or NONE when there is no such event), 1\n",
        stderr);
    return 2;
}

// The handle lives until the function returns, so the event stays open for the whole wait.
int WaitEvent(const char* name, const char* ms)
{
    const Sync::SyncHandle event = Sync::OpenEvent(ObjectName(name));
    if (!event) {
        std::puts("NONE");
        return 1;
    }
    const auto timeout = static_cast<uint32_t>(std::strtoul(ms, nullptr, 10));
    // Any result but kWaitObject0 is printed as TIMEOUT, a failed wait included.
    if (Sync::WaitForObject(event, timeout) != Sync::kWaitObject0) {
        std::puts("TIMEOUT");
        return 1;
    }
    std::puts("SIGNALLED");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "wait" && std::string(argv[2]) == "event") {
        return WaitEvent(argv[3], argv[4]);
    }
    if (argc != 4 || std::string(argv[1]) != "query") {
        return Usage();
    }
    const std::string kind = argv[2];
    // QueryObject gets only the name, so a misspelt kind has to be caught here, or it would look
    // like an object of another kind.
    if (kind != "event" && kind != "mutex" && kind != "semaphore") {
        return Usage();
    }
    const Sync::ObjectState state = Sync::QueryObject(argv[3]);
    if (!state.exists) {
        std::puts("EXISTS: 0");
        return 1;
    }
    std::printf("EXISTS: 1\nKIND: %s\nSIGNALLED: %d\n", KindName(state.kind), state.signalled);
    // The branch follows the kind found, not the kind asked for.
    switch (state.kind) {
    case Sync::ObjectState::Kind::Event:
        std::printf("MANUAL_RESET: %d\n", state.manualReset);
        break;
    case Sync::ObjectState::Kind::Mutex:
        std::printf("OWNER_PID: %d\nOWNER_TID: %d\nOWNER_ALIVE: %d\nRECURSION: %u\n",
            state.ownerPid, state.ownerTid, state.ownerAlive, state.recursion);
        break;
    case Sync::ObjectState::Kind::Semaphore:
        std::printf("COUNT: %d\nMAXIMUM: %d\n", state.count, state.maximumCount);
        break;
    }
    // The mode is printed in octal as chmod takes it: the value 384 appears as 0600.
    std::printf("MODE: %04o\nUID: %u\nHOLDERS:", state.mode, state.ownerUid);
    // The process ids follow on the same line; without holders the line is just "HOLDERS:".
    for (const int32_t pid : state.holderPids) {
        std::printf(" %d", pid);
    }
    std::puts("");
    // Asking for a mutex when the name belongs to an event prints the event's state but exits with
    // 1.
    return std::string(KindName(state.kind)) == kind ? 0 : 1;
}
