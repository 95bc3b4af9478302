// The shared-memory log as another process may leave it: whatever its header says, adding lines
// stays inside the ring, keeps the terminating 0 at the write position and a consistent count.
#include "upnp/log/mfMAPFILE_OBJ.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint32_t kCapacity = 64;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::string Name(const char* what)
{
    return std::string("Global\\oxw-fuzz-ring-") + what + "-" + std::to_string(::getpid());
}

mfMAPFILE_OBJ& Log()
{
    static mfMAPFILE_OBJ log(Name("map"), Name("mutex"), Name("event"));
    static bool created = log.createMapFile(kCapacity);
    Check(created);
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(MapFileHeader)) {
        return 0;
    }
    mfMAPFILE_OBJ& log = Log();
    std::uint8_t* view = log.startMapping();
    Check(view != nullptr);
    std::memcpy(view, data, sizeof(MapFileHeader));
    std::size_t at = sizeof(MapFileHeader);
    // Each following byte gives the length of the next line and whether CR LF follows it.
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] & 0x7F, size - at - 1);
        const bool crLf = (data[at] & 0x80) != 0;
        std::string text(reinterpret_cast<const char*>(data + at + 1), length);
        Check(log.addLog(text, crLf));
        MapFileHeader header;
        std::memcpy(&header, view, sizeof header);
        Check(header.headerSize == 24 && header.capacity == kCapacity);
        Check(header.readPosition <= kCapacity && header.writePosition <= kCapacity);
        Check(view[sizeof header + header.writePosition] == 0);
        Check(header.held
            == (header.writePosition + kCapacity + 1 - header.readPosition) % (kCapacity + 1));
        at += 1 + length;
    }
    return 0;
}
