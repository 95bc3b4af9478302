#pragma once

#include "base/Log.h"
#include "service/sources/ICaptureDevice.h"
#include "service/sources/MediaFoundationCaptureDevice.h"

#include <memory>
#include <mutex>
#include <string>

// A capture device read through Media Foundation: found by its friendly name, read by a
// MediaFoundationCaptureDevice while a session is open.
class WinCaptureDevice final : public ICaptureDevice {
public:
    WinCaptureDevice();
    // Shows a transparent black frame of that size until real frames arrive.
    WinCaptureDevice(uint32_t width, uint32_t height);
    ~WinCaptureDevice() override;

    bool OpenSession(const std::string& name) override;
    void CloseSession() override;
    void StartStreaming() override;
    void StopStreaming() override;

    // Whether the last StartStreaming could not start the reader; such a device is closed and
    // waits to be opened and started again.
    bool StartFailed() const { return startFailed_.load(); }

private:
    bool OpenSessionLocked(const std::string& name);
    void CloseSessionLocked(LogLevel lineLevel = LogLevel::Info);
    // A device that stays busy is retried for as long as it is there: its failure is logged once
    // at the start of the run and once with the run's length at its end, and the session lines of
    // the retries go to the debug level.
    LogLevel SessionLineLevel() const;
    void EndFailedStarts();

    // Session operations come from the command thread and the device-change thread.
    std::mutex sessionMutex_;
    std::unique_ptr<MediaFoundationCaptureDevice> mediaFoundation_;
    std::atomic<bool> startFailed_{false};
    // Failed starts in a row, and the code of the first; guarded by sessionMutex_.
    int32_t failedStarts_ = 0;
    mf::HRESULT firstFailure_ = 0;
};
