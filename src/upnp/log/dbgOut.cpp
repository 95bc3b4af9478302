/*
 * Formats printf-style lines and sends each to a settable target, a mailslot or an existing file,
 * opened anew for every line. dbgOut works on its own copy of the target, so the mutex is not held
 * while formatting or writing. The text is cut by characters as a wide line, then by bytes as a
 * message. Failed writes go unreported.
 */
#include "upnp/log/dbgOut.h"

#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

std::mutex& targetMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::wstring& targetPath()
{
    static std::wstring path;
    return path;
}

bool isMailslotPath(const std::wstring& target)
{
    static const std::wstring prefix = L"\\\\.\\mailslot\\";
    // Something must follow the prefix; the bare prefix is handled as a file name.
    return target.size() > prefix.size()
        && EqualsIgnoringAsciiCase(target.substr(0, prefix.size()), prefix);
}

// The line as the ANSI bytes of one message, its terminating NUL included, at most 1024 bytes.
std::vector<char> messageBytes(const std::wstring& line)
{
    std::string bytes = WideToUtf8(line);
    // ASCII lines just fit, 1022 characters and the newline making 1023 bytes. Other text can be
    // longer, 1022 two-byte letters giving 2045 bytes with the newline, so it is cut again to
    // leave a byte for the NUL.
    if (bytes.size() > 1023)
        bytes.resize(1023);
    std::vector<char> message(bytes.begin(), bytes.end());
    message.push_back('\0');
    return message;
}

void writeToTarget(const std::wstring& target, const std::vector<char>& message)
{
    if (isMailslotPath(target)) {
        std::unique_ptr<MailslotWriter> writer = MailslotWriter::Open(ObjectName(target));
        if (writer)
            writer->Write(message.data(), message.size());
        return;
    }
    // Open existing only: a line never creates a file.
    int fd = ::open(WideToUtf8(target).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t written = ::write(fd, message.data(), message.size());
    (void)written;
    ::close(fd);
}

}  // namespace

void dbgSetTarget(const std::wstring& target)
{
    std::lock_guard<std::mutex> lock(targetMutex());
    targetPath() = target.substr(0, kDebugTargetMaxChars);
}

std::wstring dbgTarget()
{
    std::lock_guard<std::mutex> lock(targetMutex());
    return targetPath();
}

std::wstring dbgFormatLine(const std::string& text)
{
    std::wstring line = Utf8ToWide(text);
    if (line.size() > kDebugLineMaxChars)
        line.resize(kDebugLineMaxChars);
    line += L"\n";
    return line;
}

std::string dbgFormatText(const char* format, va_list arguments)
{
    va_list copy;
    // Measuring uses up an argument list, so it runs on a copy and the original stays fresh for
    // the real formatting.
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One byte more for the NUL that vsnprintf writes, trimmed off afterwards: "42" has length
        // 2 and needs 3. A negative length, a format error, leaves the text empty.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<std::size_t>(length));
    }
    return text;
}

void dbgOut(const char* format, ...)
{
    std::wstring target = dbgTarget();
    // Tested before formatting, so a line costs little while no target is set.
    if (target.empty() || format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::string text = dbgFormatText(format, args);
    va_end(args);
    writeToTarget(target, messageBytes(dbgFormatLine(text)));
}
