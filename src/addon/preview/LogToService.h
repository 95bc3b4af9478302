#pragma once

#include <string>

class MessagePort;

// Sends the text to the service's log (SERVICE_LOG_MESSAGE on the Command channel); the addon
// writes no log file of its own. Fails silently when the service does not answer. Any thread.
void LogToService(const std::string& text);

// The same through the caller's port, aimed at the Command channel, so that the caller can
// interrupt a wait for the service's answer.
void LogToService(MessagePort& port, const std::string& text);
