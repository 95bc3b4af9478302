/*
 * Formats the control layer's printf-style debug text through one helper that both trace functions
 * share.
 */
#include "upnp/ptp/PtpTrace.h"

#include "upnp/log/dbgOut.h"

#include <cstdarg>
#include <cstdio>

namespace {

void traceWith(const char* prefix, const char* format, va_list args)
{
    char text[1024];
    // Formatted once, since a va_list cannot be read twice; text past 1023 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    dbgOut("%s%s", prefix, text);
    dbgOut("%s", text);
}

}  // namespace

void ctrlTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    traceWith("CPTPCtrl>>> ", format, args);
    va_end(args);
}

void ctrl4PtpIpTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    traceWith("CPTPCtrl4PtpIp>>> ", format, args);
    va_end(args);
}
