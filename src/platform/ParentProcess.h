#pragma once

#include <cstdint>

// The process that started this one, whose life a helper program ties its own to.

// The id of this process's parent now; once the parent has ended, that of the process this one
// was handed to. Take it as the first thing a program does.
int32_t ParentProcessId();

// Has gone called once the parent, as taken by ParentProcessId, has ended. It is called from a
// signal handler, so it may only do what a handler may. False, and gone is never called, when the
// parent has ended already (before the system was asked, or before the call) or the system
// refuses.
bool CallWhenParentEnds(int32_t parent, void (*gone)());
