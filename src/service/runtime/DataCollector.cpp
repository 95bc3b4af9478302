/*
 * Keeps usage figures for streams, cameras and applications in memory and has a background thread
 * write them to a file. A recorded change updates the figures under one mutex, serialises them
 * into a pending buffer and raises a change counter; the saver thread copies the newest buffer and
 * writes it with the mutex released. Comparing that counter with those of the last written and
 * last failed save tells the saver when to work and a flushing caller when to stop waiting.
 * Methods ending in Locked expect the caller to hold the mutex. The file is the same serialised
 * message that answers a statistics request.
 */
#include "service/runtime/DataCollector.h"

#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "common/settings/DataFolders.h"
#include "common/settings/SaveFileRecovery.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"

#include <algorithm>
#include <limits>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr wchar_t kStatsFileName[] = L"stats";
// Five records of each kind and a few counters; anything far larger is not a statistics file.
constexpr std::size_t kMaxStatsFileBytes = 1 << 20;
// A folder that refuses a write is tried again soon, then less and less often; a reply waits a
// second for it at most.
constexpr DataCollector::Retry kRetry{
    std::chrono::milliseconds(250), std::chrono::seconds(30), std::chrono::seconds(1)};

// Counters stop at the largest value their field holds instead of wrapping to a negative one.
int32_t SaturatingAdd(int32_t total, int32_t added)
{
    // Added in 64 bits so that the sum itself can't overflow: 2147483647 plus 1 stays 2147483647.
    // A negative addend counts as 0, so a total doesn't shrink.
    const int64_t sum = int64_t(total) + int64_t(std::max(added, 0));
    return int32_t(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

// A figure read from the file: a count or a number of seconds, never below zero.
int32_t RestoredCount(int32_t value)
{
    return std::max(value, 0);
}

// The newest records of a queue restored from the file, as many as a change keeps.
template <typename Record> void KeepNewest(std::deque<Record>& records)
{
    // The oldest record is at the front, so a queue two over the limit loses its first two.
    while (records.size() > DataCollector::kRecordLimit) {
        records.pop_front();
    }
}

}  // namespace

DataCollector::DataCollector(FileWriter writer)
    : DataCollector(std::move(writer), kRetry)
{ }

// An empty writer falls back to WriteFileReplacing. The saver starts inside the initialiser list,
// and members are initialised in the order the class declares them, so saver_ has to be declared
// after everything its thread uses.
DataCollector::DataCollector(FileWriter writer, Retry retry)
    : writer_(writer ? std::move(writer) : FileWriter(WriteFileReplacing))
    , retry_(retry)
    , backOff_(retry.firstBackOff)
    , saver_([this] { SaverThread(); })
{ }

// Changes not yet written get one last attempt before the thread ends; if that fails they are
// given up, so that shutdown can't hang on a bad folder.
DataCollector::~DataCollector()
{
    {
        // Set under the mutex, so the saver can't check the flag, miss the change and then sleep
        // through the notification.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined with the mutex released, because the saver needs it to finish.
    saver_.join();
}

void DataCollector::Load()
{
    const std::lock_guard lock(mutex_);
    const FolderHandle folder = OpenStatsSaveDirectory();
    if (!folder.IsOpen()) {
        Log("DataCollector::Load: unable to access save directory", LogLevel::Error);
        return;
    }
    // An unreadable file goes aside, so that the next save cannot write over the user's counts;
    // a missing one (no stream recorded yet) stays missing, and so does a link in its place,
    // which is never followed.
    const auto bytes = folder.ReadFile(kStatsFileName, kMaxStatsFileBytes);
    if (!bytes) {
        Log("DataCollector::Load: unable to read file", LogLevel::Warning);
        if (folder.EntryAt(kStatsFileName) == FolderHandle::Entry::Other) {
            MoveUnreadableSaveAside(folder, kStatsFileName, "DataCollector::Load");
        }
        return;
    }
    // Bytes that were read but don't parse are moved aside as well, for the same reason as above.
    api::APIResponse response;
    if (!response.ParseFromString(*bytes)) {
        Log("DataCollector::Load: corrupt file detected", LogLevel::Error);
        MoveUnreadableSaveAside(folder, kStatsFileName, "DataCollector::Load");
        return;
    }
    RestoreLocked(response);
}

void DataCollector::Save()
{
    std::unique_lock lock(mutex_);
    SaveLocked();
    FlushLocked(lock);
}

void DataCollector::Flush()
{
    std::unique_lock lock(mutex_);
    FlushLocked(lock);
}

// Takes a snapshot and returns without touching the disk. A later snapshot replaces one not yet
// picked up, so a burst of changes can end in a single write.
void DataCollector::SaveLocked()
{
    api::APIResponse response;
    GetStatsLocked(response);
    pendingBytes_ = response.SerializeAsString();
    ++changes_;
    changed_.notify_one();
}

void DataCollector::FlushLocked(std::unique_lock<std::mutex>& lock)
{
    // Fixed on entry: changes that other threads make while this one waits don't prolong the wait.
    const uint64_t wanted = changes_;
    // Settled once the file holds the changes, or once the last write of them has failed and no
    // write is under way: a reply waits for a write in progress, never for the saver's next try
    // of one that failed already.
    const auto settled = [&] {
        return writtenChanges_ >= wanted || (failing_ && failedChanges_ >= wanted && !writing_);
    };
    // A slow disk is waited for; one whose writes fail only up to the bound.
    if (!written_.wait_for(lock, retry_.flushBound, settled)) {
        written_.wait(lock, [&] { return settled() || failing_; });
    }
}

void DataCollector::WaitForSaveLocked(std::unique_lock<std::mutex>& lock)
{
    // Changes that have already failed wait for their retry time, but a new one cuts the delay
    // short: after a failure at change 7, change 8 makes the saver due at once.
    const auto due = [&] {
        const bool retrying = failing_ && changes_ == failedChanges_;
        return stopping_ || (changes_ != writtenChanges_ && !retrying);
    };
    if (failing_) {
        // Running into retryAt_ is the retry itself: the wait then returns although due is still
        // false, and the saver writes again.
        changed_.wait_until(lock, retryAt_, due);
    } else {
        changed_.wait(lock, due);
    }
}

void DataCollector::SaverThread()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        WaitForSaveLocked(lock);
        // With nothing left to write, the wait can have ended only because the collector is
        // stopping.
        if (changes_ == writtenChanges_) {
            return;
        }
        // The newest figures, with every change so far; a write begun once the collector ends is
        // its last try.
        const uint64_t changes = changes_;
        const bool lastTry = stopping_;
        // Opened anew for each attempt, so a folder that becomes reachable later is found by a
        // retry.
        const FolderHandle statsFolder = OpenStatsSaveDirectory();
        const std::wstring folder = statsFolder.DescriptorPath();
        // Copied because SaveLocked may replace the buffer while the write runs unlocked.
        const std::string bytes = pendingBytes_;
        // Tells FlushLocked that a write is under way, so a caller waits for its result instead of
        // settling for the previous failure.
        writing_ = true;
        lock.unlock();
        // The default writer writes beside the file and renames over it, so a crash mid-save
        // leaves the last complete figures.
        bool written = false;
        if (folder.empty()) {
            Log("DataCollector::Save: unable to access save directory", LogLevel::Error);
        } else if (!writer_(JoinPath(folder, kStatsFileName), bytes)) {
            Log("DataCollector::Save: error opening file", LogLevel::Error);
        } else {
            written = true;
        }
        lock.lock();
        writing_ = false;
        failing_ = !written;
        if (written) {
            // The count from the start of the write, not the current one. If it began at 4 and
            // changes_ has reached 6, 4 is recorded, and the next pass finds work and writes 6.
            writtenChanges_ = changes;
            backOff_ = retry_.firstBackOff;
        } else {
            failedChanges_ = changes;
            // The delay is used first and doubled afterwards, up to its limit. By default the
            // waits are 250 ms, 500 ms, 1 s and so on to 16 s, then 30 s; a success resets them.
            retryAt_ = std::chrono::steady_clock::now() + backOff_;
            backOff_ = std::min(backOff_ * 2, retry_.longestBackOff);
        }
        // Wakes waiting callers after a failure too, as several may wait for different counts and
        // a failure can settle them.
        written_.notify_all();
        if (lastTry && !written) {
            return;
        }
    }
}

void DataCollector::Restore(const APIResponse& response)
{
    const std::lock_guard lock(mutex_);
    RestoreLocked(response);
}

// Single figures are replaced, while records are appended behind those already held and trimmed at
// the end. The averages in the message are ignored, since they are worked out again from the
// totals.
void DataCollector::RestoreLocked(const APIResponse& response)
{
    const api::APIAnalytics& analytics = response.analytics();
    lastStreamDuration_ = RestoredCount(analytics.last_stream_duration());
    totalStreamDuration_ = RestoredCount(analytics.total_stream_duration());
    totalStreams_ = RestoredCount(analytics.total_streams());
    totalStatusDuration_ = RestoredCount(analytics.total_status_duration());
    wifiDuration_ = RestoredCount(analytics.total_wireless_stream_duration());
    wifiStreams_ = RestoredCount(analytics.total_wifi_streams());
    maxSimultaneous_ = RestoredCount(analytics.max_num_simultaneous_channels());
    // A status other than these two is skipped.
    for (const int status : analytics.status_screen_history()) {
        if (status == api::APIAnalytics::BUSY) {
            statusHistory_.emplace_back("Busy");
        } else if (status == api::APIAnalytics::DISCONNECTED) {
            statusHistory_.emplace_back("Disconnected");
        }
    }
    for (const api::APICamera& camera : response.cameras()) {
        CameraRecord record;
        record.model = camera.model_name();
        record.serial = camera.serial_number();
        // Anything but USB is taken as WiFi, and anything but FPS_60 as 30.
        record.connection = camera.connection_type() == api::APICamera::USB ? "USB" : "WiFi";
        record.fps = camera.max_used_fps() == api::APICamera::FPS_60 ? 60 : 30;
        record.width = RestoredCount(camera.frame_width());
        record.height = RestoredCount(camera.frame_height());
        record.onBattery = camera.battery_mode();
        cameras_.push_back(std::move(record));
    }
    for (const api::APIStreamRequest& request : response.stream_requests()) {
        applications_.push_back({request.host_description(), request.dynamic_driver_used(),
            RestoredCount(request.total_stream_duration()),
            RestoredCount(request.total_status_duration())});
    }
    // Trimmed after everything is appended; records are saved oldest first, so dropping from the
    // front keeps the latest.
    KeepNewest(statusHistory_);
    KeepNewest(cameras_);
    KeepNewest(applications_);
}

void DataCollector::GetStats(APIResponse& response)
{
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so the figures read afterwards may include changes newer than
    // those waited for.
    FlushLocked(lock);
    GetStatsLocked(response);
}

void DataCollector::GetStatsLocked(APIResponse& response) const
{
    api::APIAnalytics& analytics = *response.mutable_analytics();
    for (const std::string& status : statusHistory_) {
        analytics.add_status_screen_history(
            status == "Busy" ? api::APIAnalytics::BUSY : api::APIAnalytics::DISCONNECTED);
    }
    analytics.set_last_stream_duration(lastStreamDuration_);
    analytics.set_total_stream_duration(totalStreamDuration_);
    // Whole seconds, rounded down: 100 seconds over 3 streams give 33. The test for zero streams
    // avoids a division by zero.
    analytics.set_avg_stream_duration(totalStreams_ > 0 ? totalStreamDuration_ / totalStreams_ : 0);
    analytics.set_total_status_duration(totalStatusDuration_);
    analytics.set_total_wireless_stream_duration(wifiDuration_);
    analytics.set_avg_wireless_stream_duration(wifiStreams_ > 0 ? wifiDuration_ / wifiStreams_ : 0);
    analytics.set_max_num_simultaneous_channels(maxSimultaneous_);
    int32_t average = 0;
    // Derived from the maximum, as no history of simultaneous streams is kept: 5 gives 2. One has
    // its own branch because halving it would give 0.
    if (maxSimultaneous_ == 1) {
        average = 1;
    } else if (maxSimultaneous_ >= 2) {
        average = maxSimultaneous_ / 2;
    }
    analytics.set_avg_num_simultaneous_channels(average);
    analytics.set_total_streams(totalStreams_);
    analytics.set_total_wifi_streams(wifiStreams_);
    analytics.set_uuid("0");
    for (const CameraRecord& record : cameras_) {
        api::APICamera& camera = *response.add_cameras();
        camera.set_model_name(record.model);
        camera.set_serial_number(record.serial);
        camera.set_lens_model_name("");
        camera.set_lens_serial_number("");
        camera.set_min_used_fps(api::APICamera::FPS_30);
        // The message knows two rates, so 24 is reported as 30 and 50 as 60; a restored record has
        // the rounded value.
        camera.set_max_used_fps(record.fps < 31 ? api::APICamera::FPS_30 : api::APICamera::FPS_60);
        camera.set_connection_type(
            record.connection == "USB" ? api::APICamera::USB : api::APICamera::WIRELESS);
        camera.set_frame_width(record.width);
        camera.set_frame_height(record.height);
        camera.set_battery_mode(record.onBattery);
    }
    for (const ApplicationRecord& record : applications_) {
        api::APIStreamRequest& request = *response.add_stream_requests();
        request.set_host_description(record.name);
        request.set_host_version("");
        request.set_dynamic_driver_used(record.dynamic);
        request.set_total_stream_duration(record.streamSeconds);
        request.set_total_status_duration(record.statusSeconds);
    }
}

// Earlier changes are flushed before the figures are reset. Without save, the file keeps the old
// figures until the next recorded change overwrites them.
void DataCollector::Clear(bool save)
{
    std::unique_lock lock(mutex_);
    FlushLocked(lock);
    ClearLocked();
    if (save) {
        SaveLocked();
        FlushLocked(lock);
    }
}

void DataCollector::ClearLocked()
{
    // Streams still running at this point will report their end later, which is why the decrements
    // elsewhere stop at 0.
    activeStreams_ = 0;
    maxSimultaneous_ = 0;
    totalStreams_ = 0;
    lastStreamDuration_ = 0;
    totalStreamDuration_ = 0;
    totalStatusDuration_ = 0;
    wifiStreams_ = 0;
    wifiDuration_ = 0;
    statusHistory_.clear();
    cameras_.clear();
    applications_.clear();
}

void DataCollector::OnStreamStarted()
{
    const std::lock_guard lock(mutex_);
    activeStreams_ = SaturatingAdd(activeStreams_, 1);
    // Only a new maximum is saved, because the number of active streams isn't part of the file.
    if (activeStreams_ > maxSimultaneous_) {
        maxSimultaneous_ = activeStreams_;
        SaveLocked();
    }
}

// Ends a stream without a record: the active count falls, the totals stay and nothing is saved.
void DataCollector::OnStreamDropped()
{
    const std::lock_guard lock(mutex_);
    activeStreams_ = std::max(activeStreams_ - 1, 0);
}

void DataCollector::AddStreamRecord(const std::string& name, bool dynamic, int32_t streamSeconds,
    int32_t busySeconds, int32_t disconnectedSeconds, int32_t wirelessSeconds)
{
    const std::lock_guard lock(mutex_);
    activeStreams_ = std::max(activeStreams_ - 1, 0);
    totalStreams_ = SaturatingAdd(totalStreams_, 1);
    lastStreamDuration_ = RestoredCount(streamSeconds);
    totalStreamDuration_ = SaturatingAdd(totalStreamDuration_, streamSeconds);
    int32_t statusSeconds = 0;
    if (busySeconds > 0 || disconnectedSeconds > 0) {
        // The longer of the two counts and the shorter is dropped: 4 busy and 10 disconnected
        // seconds add 10 as Disconnected. A tie goes to Busy.
        const bool disconnected = busySeconds < disconnectedSeconds;
        statusSeconds = disconnected ? disconnectedSeconds : busySeconds;
        totalStatusDuration_ = SaturatingAdd(totalStatusDuration_, statusSeconds);
        if (statusHistory_.size() >= kRecordLimit) {
            statusHistory_.pop_front();
        }
        statusHistory_.emplace_back(disconnected ? "Disconnected" : "Busy");
    }
    if (wirelessSeconds > 0) {
        wifiStreams_ = SaturatingAdd(wifiStreams_, 1);
        wifiDuration_ = SaturatingAdd(wifiDuration_, wirelessSeconds);
    }
    AddApplicationRecordLocked(name, dynamic, streamSeconds, statusSeconds);
    SaveLocked();
}

void DataCollector::AddApplicationRecord(
    const std::string& name, bool dynamic, int32_t streamSeconds, int32_t statusSeconds)
{
    const std::lock_guard lock(mutex_);
    AddApplicationRecordLocked(name, dynamic, streamSeconds, statusSeconds);
}

// An application is matched by name alone. A known one has its seconds added up, takes the new
// dynamic flag and moves to the back, so the front is the one recorded longest ago and makes room
// for a new name.
void DataCollector::AddApplicationRecordLocked(
    const std::string& name, bool dynamic, int32_t streamSeconds, int32_t statusSeconds)
{
    const auto found = std::find_if(applications_.begin(), applications_.end(),
        [&name](const ApplicationRecord& record) { return record.name == name; });
    if (found != applications_.end()) {
        // Both sums are read before the erase, which invalidates the iterator.
        streamSeconds = SaturatingAdd(found->streamSeconds, streamSeconds);
        statusSeconds = SaturatingAdd(found->statusSeconds, statusSeconds);
        applications_.erase(found);
    } else if (applications_.size() >= kRecordLimit) {
        applications_.pop_front();
    }
    applications_.push_back({name, dynamic, streamSeconds, statusSeconds});
    SaveLocked();
}

void DataCollector::AddCameraRecord(const std::string& model, const std::string& serial,
    bool wireless, bool highLevel, int32_t fps, int32_t width, int32_t height)
{
    const std::lock_guard lock(mutex_);
    const auto found
        = std::find_if(cameras_.begin(), cameras_.end(), [&](const CameraRecord& record) {
              return record.model == model && record.serial == serial;
          });
    if (found != cameras_.end()) {
        // A known camera keeps its highest rate, so 60 followed by 30 stays 60; the connection,
        // battery state and frame size come from the newest call.
        fps = std::max(fps, found->fps);
        cameras_.erase(found);
    } else if (cameras_.size() >= kRecordLimit) {
        cameras_.pop_front();
    }
    // highLevel is stored inverted, as the battery flag.
    cameras_.push_back({model, serial, wireless ? "WiFi" : "USB", !highLevel, fps, width, height});
    SaveLocked();
}

// A live count that is neither written to the file nor restored from it.
int32_t DataCollector::ActiveStreams()
{
    const std::lock_guard lock(mutex_);
    return activeStreams_;
}
