#pragma once

#include "upnp/ptp/DevDat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One open camera as the control layer hands it out.
struct DevItf {
    // Replaced by every successful GetDeviceInfo while other threads run the support checks.
    std::shared_ptr<const std::vector<std::uint8_t>> deviceInfo() const
    {
        std::lock_guard lock(infoMutex);
        return info;
    }
    void setDeviceInfo(std::shared_ptr<const std::vector<std::uint8_t>> copy)
    {
        std::lock_guard lock(infoMutex);
        info = std::move(copy);
    }

    mutable std::mutex infoMutex;
    std::shared_ptr<const std::vector<std::uint8_t>> info;
    // 1 after power on, 0 after shut-down; one thread sets it while others read it.
    std::atomic<std::uint32_t> power{0};
    PtpDevHandle dev = 0;
};
