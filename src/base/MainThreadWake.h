#pragma once

#include <functional>

// Wakes a program's main thread out of its wait for the end of the program. Any thread, and a
// signal handler, may give notice; a notice given while the main thread was not waiting is kept
// until its next wait takes it, so that none is lost.
namespace MainThreadWake {

// Creates the wake; call before any thread or signal handler may give notice.
void Prepare();
// Safe in a signal handler. Without Prepare it does nothing.
void Notify();
// Returns once done() holds: tested before blocking and after every notice. Without Prepare (or
// when the wake cannot be created) it tests done() every millisecond instead.
void WaitUntil(const std::function<bool()>& done);

}  // namespace MainThreadWake
