#pragma once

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
// come while a write is under way go to the disk together in the next one. Nothing is sent
// anywhere.
class DataCollector {
public:
    using APIResponse = oxwservice::common::protobuf::APIResponse;
    // Writes the bytes as the file at the path, whole or not at all; true when it did.
    using FileWriter = std::function<bool(const std::wstring& path, std::string_view bytes)>;

    static constexpr std::size_t kRecordLimit = 5;

    // Tests pass a writer of their own; the default replaces the file through a temporary one.
    explicit DataCollector(FileWriter writer = nullptr);
    // Writes the figures of the last change first.
    ~DataCollector();
    DataCollector(const DataCollector&) = delete;
    DataCollector& operator=(const DataCollector&) = delete;

    void Load();
    // Writes the figures and returns once they are in the file.
    void Save();
    void Restore(const APIResponse& response);
    // The figures, once every change before the call is in the file: the reply and the file
    // agree.
    void GetStats(APIResponse& response);
    // Without saving, the figures before the clear are written first, so that the file keeps
    // them; with saving, returns once the cleared figures are in the file.
    void Clear(bool save);
    // Returns once every change before the call is in the file (or its write failed).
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
    // hands the figures to the saver thread; FlushLocked waits for it.
    void SaveLocked();
    void FlushLocked(std::unique_lock<std::mutex>& lock);
    void SaverThread();
    void GetStatsLocked(APIResponse& response) const;
    void AddApplicationRecordLocked(
        const std::string& name, bool dynamic, int32_t streamSeconds, int32_t statusSeconds);
    void ClearLocked();
    void RestoreLocked(const APIResponse& response);

    FileWriter writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable written_;
    // Changes handed to the saver, and how many of them the file holds.
    uint64_t changes_ = 0;
    uint64_t writtenChanges_ = 0;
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
