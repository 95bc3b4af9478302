// oxw-mailslot: plays either end of a mailslot. Messages are printed one a line as
// "UID PID TEXT", bytes outside printable ASCII (and the backslash) written as \xHH.
#include "platform/Win32Error.h"
#include "platform/mailslot/Mailslot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays one end of a mailslot per run. main either sends a single message through MailslotWriter
// or calls Serve, which creates the slot, reads it in a loop and hands each message to Print. A
// negative count makes that loop endless for create, while read passes a positive one. The
// handlers for SIGTERM and SIGINT do nothing but set stopped, which has a type a signal handler
// may write and which the loop tests before each read.
volatile std::sig_atomic_t stopped = 0;

int Usage()
{
    std::fputs("usage:\n"
               "  oxw-mailslot create NAME [--everyone]\n"
               "      create the slot and print its messages until SIGTERM or SIGINT\n"
               "  oxw-mailslot read NAME [--count N] [--timeout MS] [--everyone]\n"
               "      create the slot, print N messages (default 1); exit 1 when none came\n"
               "      within MS (default 10000) of the last\n"
               "  oxw-mailslot write NAME TEXT\n"
               "      write TEXT as one message; exit 1 with the Windows error\n",
        stderr);
    return 2;
}

// Escaping keeps a message on one output line: a newline inside it comes out as \x0A. The
// backslash is escaped too, as \x5C, so text that merely looks like an escape cannot be confused
// with one.
void Print(const std::vector<uint8_t>& message, const MailslotSender& sender)
{
    std::string text;
    for (const uint8_t byte : message) {
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            // Room for the backslash, the x, two hex digits and the closing null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    std::printf("%u %d %s\n", sender.uid, sender.pid, text.c_str());
    // Output to a pipe is buffered in blocks; without the flush a waiting script would see the
    // message late.
    std::fflush(stdout);
}

int Serve(const std::string& name, bool everyone, long count, uint32_t timeoutMs)
{
    // In endless mode Read gives up after 200 ms without a message, so the loop comes back to test
    // stopped even when the signal did not interrupt the read.
    const auto slot = Mailslot::Create(name, 0, count < 0 ? 200 : timeoutMs,
        everyone ? ObjectSecurity::Everyone : ObjectSecurity::Default);
    if (!slot) {
        std::fprintf(stderr, "oxw-mailslot: create failed with %u\n", Win32::GetLastError());
        return 1;
    }
    if (count < 0) {
        // Printed only once the slot exists, so a script can wait for this line before it writes.
        // read leaves it out and prints messages alone.
        std::puts("created");
        std::fflush(stdout);
    }
    long received = 0;
    while (!stopped && (count < 0 || received < count)) {
        std::vector<uint8_t> message;
        MailslotSender sender;
        if (slot->Read(message, &sender)) {
            Print(message, sender);
            ++received;
        } else if (count >= 0) {
            // With a count, a failed read ends the run. For --count 3 and two messages, both lines
            // are printed and the exit code is 1.
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string name = argv[2];
    if (command == "write") {
        if (argc != 4) {
            return Usage();
        }
        const auto writer = MailslotWriter::Open(name);
        // The length comes from strlen, so the closing null is not part of the message.
        if (!writer || !writer->Write(argv[3], std::strlen(argv[3]))) {
            std::fprintf(stderr, "oxw-mailslot: write failed with %u\n", Win32::GetLastError());
            return 1;
        }
        return 0;
    }
    bool everyone = false;
    long count = 1;
    uint32_t timeoutMs = 10000;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--everyone") {
            everyone = true;
        } else if (option == "--count" && i + 1 < argc) {
            // ++i consumes the value, and the bound check before it sends a trailing --count
            // without a number to the usage text.
            count = std::strtol(argv[++i], nullptr, 10);
        } else if (option == "--timeout" && i + 1 < argc) {
            timeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            return Usage();
        }
    }
    if (command == "create") {
        // Set before the slot is created, so a signal during creation is seen at the first test of
        // the loop. read keeps the default action, where the signal ends the process.
        std::signal(SIGTERM, [](int) { stopped = 1; });
        std::signal(SIGINT, [](int) { stopped = 1; });
        return Serve(name, everyone, -1, 0);
    }
    // A negative count must not reach Serve, where it means endless. Text without a number gives 0
    // and is refused here as well.
    if (command == "read" && count > 0) {
        return Serve(name, everyone, count, timeoutMs);
    }
    return Usage();
}
