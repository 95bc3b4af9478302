#pragma once

// While one lives on a thread, that thread's lines are queued at Debug level: a try repeated
// after a failure, whose first run was logged in full, adds no lines above Debug. Defined beside
// Log, which it changes.
class QuietLog {
public:
    QuietLog();
    ~QuietLog();
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
};
