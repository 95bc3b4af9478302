#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The mutex of the support classes: like a Windows mutex it may be taken again by the thread that
// holds it, and every take has a time-out. Built on a plain mutex and a condition variable, which
// every thread checker follows.
class MutexHandle {
public:
    MutexHandle() = default;
    MutexHandle(const MutexHandle&) = delete;
    MutexHandle& operator=(const MutexHandle&) = delete;

    bool try_lock_until(std::chrono::steady_clock::time_point deadline);
    bool try_lock();
    void lock();
    void unlock();

private:
    std::mutex guard_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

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
