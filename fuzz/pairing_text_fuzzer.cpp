// Event texts of the detector as any writer of the event slot may send them: whatever a text
// holds, the tables stay consistent (no camera twice in the offered table) and each text sends at
// most one camera event.
#include "FuzzRoot.h"
#include "pairing/OxwWiFiPairing.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 4096;

class FuzzPairing : public OxwWiFiPairing {
public:
    FuzzPairing()
    {
        SetCameraEventSender([this](const char*, int event, const WiFiCameraEntry&) {
            ++sent;
            return event % 2 == 0;
        });
    }
    int sent = 0;
};

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryOxwRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzPairing pairing;
    if (size > kMaxInput) {
        return 0;
    }
    // Texts end at their first zero byte; several texts are separated by newlines here.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const int before = pairing.sent;
        pairing.HandleText(input.substr(start, end - start));
        Check(pairing.sent - before <= 1);
        start = end + 1;
    }
    const auto offered = pairing.GetUnpairedCameras();
    for (std::size_t i = 0; i < offered.size(); ++i) {
        for (std::size_t j = i + 1; j < offered.size(); ++j) {
            Check(!(offered[i] == offered[j]));
        }
    }
    if (offered.size() > 64) {
        pairing.HandleText("Complete");
        pairing.HandleText("Complete");
    }
    if (pairing.GetPairedHistory().size() > 64) {
        pairing.ClearPairedHistory();
    }
    return 0;
}
