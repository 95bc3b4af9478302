#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace oxwservice::common::protobuf {
class APIResponse;
}  // namespace oxwservice::common::protobuf

// The service's usage statistics: streams served and for how long, status-screen and Wi-Fi time,
// the most simultaneous streams and the last cameras and applications seen. Every change is
// written to the statistics file by a thread of its own, so that the ending of a stream (on the
// event sender's thread, under the request list's lock) never waits for the disk; changes that
// come while a write is under way go to the disk together in the next one. A write that fails
// leaves its changes pending: the saver tries them again after a back-off, at once when another
// change comes, and once more when the collector ends. Nothing is sent anywhere.
class DataCollector {
public:
    using APIResponse = oxwservice::common::protobuf::APIResponse;
    // Writes the bytes as the file at the path, whole or not at all; true when it did.
    using FileWriter = std::function<bool(const std::wstring& path, std::string_view bytes)>;

    // After a failed write the saver waits the back-off before it tries again, each failure
    // doubling it up to the longest; Flush waits for a failing write only up to its bound.
    struct Retry {
        std::chrono::milliseconds firstBackOff;
        std::chrono::milliseconds longestBackOff;
        std::chrono::milliseconds flushBound;
    };

    static constexpr std::size_t kRecordLimit = 5;

    // Tests pass a writer of their own; the default replaces the file through a temporary one.
    explicit DataCollector(FileWriter writer = nullptr);
    DataCollector(FileWriter writer, Retry retry);
    // Writes the figures of the last change first, trying once more a write that had failed; a
    // failure then is final.
    ~DataCollector();
    DataCollector(const DataCollector&) = delete;
    DataCollector& operator=(const DataCollector&) = delete;

    void Load();
    // Writes the figures and returns once they are in the file, or once their write has failed
    // (while earlier writes fail, once the bound has passed).
    void Save();
    void Restore(const APIResponse& response);
    // The figures, once every change before the call is in the file: the reply and the file
    // agree, unless the write of those changes failed; the reply then comes at once from memory.
    void GetStats(APIResponse& response);
    // Without saving, the figures before the clear are written first (while their writes fail,
    // the saver's next tries write them), so that the file keeps them; with saving, returns once
    // the cleared figures are in the file.
    void Clear(bool save);
    // Returns once every change before the call is in the file, at once when the last write of
    // those changes failed, or, while earlier writes fail, once the bound has passed. A slow
    // write that succeeds is waited for.
    void Flush();

    void OnStreamStarted();
    // A stream that ended before a whole second of streaming.
    void OnStreamDropped();
    void AddStreamRecord(const std::string& name, bool dynamic, int32_t streamSeconds,
        int32_t busySeconds, int32_t disconnectedSeconds, int32_t wirelessSeconds);
    void AddApplicationRecord(
        const std::string& name, bool dynamic, int32_t streamSeconds, int32_t statusSeconds);
    void AddCameraRecord(const std::string& model, const std::string& serial, bool wireless,
        bool highLevel, int32_t fps, int32_t width, int32_t height);

    int32_t ActiveStreams();

private:
    struct CameraRecord {
        std::string model;
        std::string serial;
        std::string connection;
        bool onBattery = false;
        int32_t fps = 30;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct ApplicationRecord {
        std::string name;
        bool dynamic = false;
        int32_t streamSeconds = 0;
        int32_t statusSeconds = 0;
    };

    // The operations call each other through these, with the mutex already held. SaveLocked
    // hands the figures to the saver thread; FlushLocked waits for it. WaitForSaveLocked
    // returns when there is a write to make or the collector ends.
    void SaveLocked();
    void FlushLocked(std::unique_lock<std::mutex>& lock);
    void SaverThread();
    void WaitForSaveLocked(std::unique_lock<std::mutex>& lock);
    void GetStatsLocked(APIResponse& response) const;
    void AddApplicationRecordLocked(
        const std::string& name, bool dynamic, int32_t streamSeconds, int32_t statusSeconds);
    void ClearLocked();
    void RestoreLocked(const APIResponse& response);

    FileWriter writer_;
    const Retry retry_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable written_;
    // Changes handed to the saver, how many of them the file holds, and the figures of the last
    // one: a clear without saving leaves those to be written.
    uint64_t changes_ = 0;
    uint64_t writtenChanges_ = 0;
    std::string pendingBytes_;
    // The last write failed, with this many changes; the saver tries again at retryAt_ unless
    // another change comes first.
    bool failing_ = false;
    uint64_t failedChanges_ = 0;
    // The saver is writing, with the mutex released.
    bool writing_ = false;
    std::chrono::steady_clock::time_point retryAt_;
    std::chrono::milliseconds backOff_;
    bool stopping_ = false;
    int32_t activeStreams_ = 0;
    int32_t maxSimultaneous_ = 0;
    int32_t totalStreams_ = 0;
    int32_t lastStreamDuration_ = 0;
    int32_t totalStreamDuration_ = 0;
    int32_t totalStatusDuration_ = 0;
    int32_t wifiStreams_ = 0;
    int32_t wifiDuration_ = 0;
    std::deque<std::string> statusHistory_;
    std::deque<CameraRecord> cameras_;
    std::deque<ApplicationRecord> applications_;
    // Last, so that it starts once everything it reads exists.
    std::thread saver_;
};
