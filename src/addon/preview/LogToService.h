#pragma once

#include <string>

// Sends the text to the service's log (SERVICE_LOG_MESSAGE on the Command channel); the addon
// writes no log file of its own. Fails silently when the service does not answer. Any thread.
void LogToService(const std::string& text);
