#pragma once

// The debug lines of the control layer: each goes to the debug target once with its class
// prefix ("CPTPCtrl>>> " or "CPTPCtrl4PtpIp>>> ") and once more as plain text.
void ctrlTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ctrl4PtpIpTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
