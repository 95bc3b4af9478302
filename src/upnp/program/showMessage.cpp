/*
 * Formats a printf-style message, writes it to standard error and appends it to a log under the
 * Windows folder.
 */
#include "upnp/program/showMessage.h"

#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>

void showMessage(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "OxaUPNPSV.exe: %s\n", text);
    const std::wstring folder = GetKnownFolderPath(KnownFolder::Windows);
    // Standard error already has the line, so only the log copy is lost.
    if (folder.empty()) {
        return;
    }
    // The error code keeps create_directories from throwing.
    std::error_code error;
    std::filesystem::create_directories(WideToUtf8(folder), error);
    std::ofstream log(WideToUtf8(JoinPath(folder, L"\\MessageBoxes.log")), std::ios::app);
    log << "OxaUPNPSV.exe: " << text << "\n";
}
