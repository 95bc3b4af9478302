#pragma once

#include <cstddef>

// The process heap. The Windows heap gives a large block pages of its own and hands them back to
// the system when the block is freed. glibc's allocator, left to itself, raises its threshold for
// such blocks to the size of each one freed, and from then on serves blocks of that size from its
// per-thread arenas, where they stay after the thread ends: the service, whose scenes each render
// on a thread that lives from the scene's start to its stop, then holds tens of megabytes of
// freed frames.
inline constexpr std::size_t kLargeHeapBlockBytes = 256 * 1024;

// From now on every block of kLargeHeapBlockBytes or more has pages of its own, given back when it
// is freed. False when the allocator refuses the setting.
bool UseOwnPagesForLargeBlocks();
