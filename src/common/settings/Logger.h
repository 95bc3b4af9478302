#pragma once

#include "base/WorkerThread.h"
#include "common/settings/ServiceSettings.h"
#include "platform/LockedAppendFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The process-wide log. Any thread queues a line with its level (1 error, 2 warning, 3 info,
// 4 debug); the writer thread appends it to the log file when the level passes the threshold,
// which is read when the line is written.
class Logger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The process's logger, made on first use on the file ChooseLogFile picks; it writes what is
    // still queued when the process exits.
    static Logger& Instance();

    // Sets the file-name prefix of the process's log ("pairingLog" for the pairing service).
    // Only effective before the first use of Instance().
    static void UseFilePrefix(std::wstring prefix);

    // Deletes all but the nine newest "<prefix><10 digits>.txt" files of the product folder, unless
    // another process still writes them, and returns the path of this run's file. Empty when the
    // common application data folder is unknown.
    static std::wstring ChooseLogFile(std::wstring_view prefix = L"log");

    // A logger of its own on the given file, with the given threshold and clock (the system
    // clock when none is given). Without startWriter, lines only queue until Stop().
    explicit Logger(const std::wstring& path,
        const std::atomic<std::int32_t>& threshold = ServiceSettings::LogLevel, Clock clock = {},
        bool startWriter = true);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Log(std::string text, int level);

    // The tag put in parentheses before the text of each line ("proxy" in the camera proxy).
    void SetTag(std::string tag);

    // Returns once every line queued before the call is written or dropped (at once while held).
    void Flush();

    // While held, queued lines wait unwritten: a process whose threshold becomes known only
    // later (the pairing service's comes from the service) writes its start-up lines by it then
    // instead of dropping them by the threshold of before.
    void Hold(bool held);

    // Ends the writer thread, then writes what is still queued and closes the file.
    void Stop();

private:
    struct Line {
        std::string text;
        int level = 0;
    };

    void WriterThread();
    void WriteLine(const Line& line, const std::string& tag);

    LockedAppendFile file_;
    bool running_ = true;
    bool writing_ = false;
    bool held_ = false;
    std::deque<Line> queue_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::string tag_;
    const std::atomic<std::int32_t>& threshold_;
    const Clock clock_;
    // Last: stopped before the members its thread uses go.
    WorkerThread writer_;
};
