#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace simcam {

// What simcam-ctl changes in the cameras' discovery side: whether they answer SSDP, what their
// answers and descriptions say, and how their HTTP server misbehaves. Shared by every camera.
class DiscoveryPlan {
public:
    // A description element's text replaced; nullopt removes the element.
    struct Override {
        std::optional<std::string> text;
    };

    void setSsdpOn(bool on);
    bool ssdpOn() const;
    void setLocation(std::optional<std::string> url);
    std::optional<std::string> location() const;
    void setDescription(const std::string& element, Override value);
    std::map<std::string, Override> descriptionOverrides() const;
    // A Content-Length of this value, or none at all when absent is set.
    void setContentLength(std::optional<std::uint64_t> value, bool absent);
    std::optional<std::uint64_t> contentLength() const;
    bool contentLengthAbsent() const;
    void setHttpDelayMs(std::uint32_t milliseconds);
    std::uint32_t httpDelayMs() const;
    // The body cut or padded (with spaces after the document) to this many bytes.
    void setBodySize(std::optional<std::uint64_t> bytes);
    std::optional<std::uint64_t> bodySize() const;
    void setPairingRefused(bool refused);
    bool pairingRefused() const;

private:
    mutable std::mutex mutex_;
    bool ssdpOn_ = true;
    std::optional<std::string> location_;
    std::map<std::string, Override> overrides_;
    std::optional<std::uint64_t> contentLength_;
    bool contentLengthAbsent_ = false;
    std::uint32_t httpDelayMs_ = 0;
    std::optional<std::uint64_t> bodySize_;
    bool pairingRefused_ = false;
};

}  // namespace simcam
