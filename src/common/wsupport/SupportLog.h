#pragma once

#include <string>

// The one line the support classes write when something goes wrong that the caller cannot see in
// a result (a worker thread that is late to end). A process that keeps a log installs its own
// sink; the default writes to standard error.
using SupportLogSink = void (*)(const std::string& line);

// Returns the previous sink; null restores the default.
SupportLogSink setSupportLogSink(SupportLogSink sink);
void supportLog(const std::string& line);
