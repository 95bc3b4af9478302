// The pairing history as a crash or another program may leave it: bytes that parse give cameras
// whose history, written again, parses back to the same cameras.
#include "pairing/PairingHistoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto cameras = PairingHistoryFile::Parse(bytes);
    if (!cameras) {
        return 0;
    }
    const auto again = PairingHistoryFile::Parse(PairingHistoryFile::Serialize(*cameras));
    if (!again || *again != *cameras) {
        std::abort();
    }
    return 0;
}
