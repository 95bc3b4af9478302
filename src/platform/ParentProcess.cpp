#include "platform/ParentProcess.h"

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The signal the system sends once the parent ends. It also comes when only the thread that
// started this process ends, the parent living on, so its handler looks whether the parent
// changed.
constexpr int kParentEndSignal = SIGUSR2;

// Set before the signal is asked for, read by its handler.
std::atomic<int32_t> watchedParent{0};
std::atomic<void (*)()> parentGone{nullptr};
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void OnParentEndSignal(int)
{
    void (*const gone)() = parentGone.load();
    if (gone != nullptr && ::getppid() != watchedParent.load()) {
        gone();
    }
}

}  // namespace

int32_t ParentProcessId()
{
    return static_cast<int32_t>(::getppid());
}

bool CallWhenParentEnds(int32_t parent, void (*gone)())
{
    watchedParent.store(parent);
    parentGone.store(gone);
    struct sigaction action { };
    action.sa_handler = OnParentEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(kParentEndSignal, &action, nullptr) != 0
        || ::prctl(PR_SET_PDEATHSIG, kParentEndSignal) != 0) {
        parentGone.store(nullptr);
        return false;
    }
    // A parent that ended before the system was asked sends nothing; this process was handed to
    // another already.
    if (ParentProcessId() != parent) {
        parentGone.store(nullptr);
        return false;
    }
    return true;
}
