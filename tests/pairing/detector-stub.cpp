// A stand-in for the UPnP detector, installed under its name OxwUPNPSV.exe by the pairing
// scenarios. It records what the pairing service gave it and plays the detector's side of the
// two text mailslots, into and from the folder $OXW_DETECTOR_STUB (default
// $OXW_ROOT/detector-stub):
//   argv       its arguments, one a line
//   mutex      the shutdown mutex as it found it: "owner=<pid>" and "start_delay_ms=<n>", the
//              time from its owner's start to its own
//   script     texts to write to the event slot, one a line, once the slot exists; a line
//              "sleep <ms>" pauses
//   commands   each text the command slot received: "<uid> <pid> <text>"
//   ended      written when the shutdown mutex was released or abandoned, which ends it
// The mailslot and mutex are used through raw names, not through the service's code.
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"
#include "platform/sync/ThreadIdentity.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char kMutex[] = "NORVA-OXALIB-MAINSERVER-Shutdown";
const char kEventSlot[] = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_EVENT";
const char kCommandSlot[] = "\\\\.\\mailslot\\Global\\OXW_UPNP_PAIRING\\OXW_UPNP_COMMAND";

std::string Folder()
{
    if (const char* folder = std::getenv("OXW_DETECTOR_STUB"); folder != nullptr && *folder) {
        return folder;
    }
    const char* root = std::getenv("OXW_ROOT");
    return std::string(root == nullptr ? "." : root) + "/detector-stub";
}

void Append(const std::string& file, const std::string& line)
{
    std::ofstream out(Folder() + "/" + file, std::ios::app);
    out << line << "\n";
}

// Writes the script's texts once the pairing service's event slot can be opened.
void PlayScript()
{
    std::ifstream script(Folder() + "/script");
    std::string line;
    while (std::getline(script, line)) {
        if (line.rfind("sleep ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
            continue;
        }
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const auto slot = MailslotWriter::Open(kEventSlot);
            if (slot && slot->Write(line.data(), line.size())) {
                Append("written", line);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::mkdir(Folder().c_str(), 0755);
    for (int i = 0; i < argc; ++i) {
        Append("argv", argv[i]);
    }
    if (argc < 2 || std::string(argv[1]) != "/TAVSERVICE") {
        std::puts("This application cannot start directly.");
        return 1;
    }
    const Sync::ObjectState state = Sync::QueryObject(kMutex);
    const Sync::SyncHandle mutex = Sync::OpenMutex(kMutex);
    if (!mutex || !state.exists || state.recursion == 0) {
        Append("mutex", "missing");
        return 3;
    }
    const uint64_t ownerStart = ProcessStartTime(state.ownerPid);
    const uint64_t ownStart = ProcessIdentity::Current().startTime;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    Append("mutex",
        "owner=" + std::to_string(state.ownerPid) + "\nstart_delay_ms="
            + std::to_string(ownStart >= ownerStart ? (ownStart - ownerStart) * 1000 / ticks : 0));
    const auto commands = Mailslot::Create(kCommandSlot, 0, 100);
    if (!commands) {
        Append("commands", "unavailable");
    }
    std::thread script(PlayScript);
    script.detach();
    for (;;) {
        const uint32_t wait = Sync::WaitForObject(mutex, 0);
        if (wait == Sync::kWaitObject0 || wait == Sync::kWaitAbandoned0) {
            Append("ended", wait == Sync::kWaitAbandoned0 ? "abandoned" : "released");
            return 0;
        }
        std::vector<uint8_t> message;
        MailslotSender sender;
        if (commands && commands->Read(message, &sender)) {
            Append("commands",
                std::to_string(sender.uid) + " " + std::to_string(sender.pid) + " "
                    + std::string(message.begin(), message.end()));
        } else if (!commands) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}
