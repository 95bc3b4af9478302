#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The mutex of the support classes: like a Windows mutex it may be taken again by the thread that
// holds it, and every take has a time-out.
using MutexHandle = std::recursive_timed_mutex;

// A scoped lock; leaving its scope releases what it acquired.
class cLOCK {
public:
    cLOCK() = default;
    cLOCK(const cLOCK&) = delete;
    cLOCK& operator=(const cLOCK&) = delete;
    virtual void release() = 0;

protected:
    ~cLOCK() = default;

    enum class Mode { One, Array };
    MutexHandle* handle_ = nullptr;
    int acquired_ = 0;
    std::vector<MutexHandle*> handles_;
    Mode mode_ = Mode::One;
};
