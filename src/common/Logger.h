#pragma once

#include <string>

// The process-wide log. Any thread queues a line with its level (1 error, 2 warning, 3 info,
// 4 debug); the writer thread appends it to the log file when the level passes the threshold.
class Logger {
public:
    static Logger& Instance();

    void Log(std::string text, int level);
};
