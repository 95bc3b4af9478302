// Device descriptions as any camera (or any host that answers a search) may serve them: the
// connectability check reads only the body, its texts stay within their fields, and a check
// offers at most one pairing request.
#include "upnp/detector/ConnectabilityCheck.h"
#include "upnp/detector/DescriptionText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

struct Settings : upnp::DetectorSettingsSource {
    bool searchType(std::wstring*) override { return false; }
    bool searchInterval(std::uint32_t*) override { return false; }
    std::vector<std::wstring> targetIds() override
    {
        return {L"{11111111-2222-3333-4444-555555555555}", L"not a guid"};
    }
};

struct Events : upnp::PairingEventSink {
    void writeEvent(const std::string& text) override
    {
        ++written;
        Check(text.rfind("Added,", 0) == 0);
    }
    int written = 0;
};

struct NoFetch : upnp::DescriptionSource {
    upnp::DetectorResult getDevDesc(const std::string&, upnp::cLISTBUF&) override
    {
        return upnp::kResultFailed;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) {
        return 0;
    }
    // The body in a buffer of its own size, so that a read past it is caught.
    const std::string body(reinterpret_cast<const char*>(data), size);
    const upnp::CameraTexts texts = upnp::cameraTexts(body);
    Check(texts.model.size() <= upnp::kModelNameMax);
    Check(texts.ip.size() <= upnp::kIpTextMax);
    Check(texts.mac.empty() || texts.mac.size() == 17);

    static std::atomic<std::uint8_t> quick{0};
    static upnp::wsCPairingCmdReader reader(quick);
    static Settings settings;
    static NoFetch fetch;
    Events events;
    upnp::ConnectabilityCheck check(fetch, settings, reader, events);
    // Every third input also requests the camera it describes.
    if (!texts.mac.empty() && size % 3 == 0) {
        reader.handleMessage("Connect," + texts.mac);
    }
    upnp::ConnectTarget target;
    const Guid udn{0, 0, 0, {0x00, static_cast<std::uint8_t>(size % 3), 1, 2, 3, 4, 5, 6}};
    const int result = check.checkBody(body, udn, &target);
    Check(result == 0 || result == 1);
    Check(events.written <= 1);
    Check(result == 0 || target.port == 15740);
    return 0;
}
