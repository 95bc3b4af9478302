/*
 * Holds the discovery settings behind one mutex, so that control commands can change them while
 * server threads read them. Getters hand out copies, and a setting stays until it is set again;
 * reading does not use it up. Separate getter calls take the lock separately, so a change can fall
 * between two of them.
 */
#include "DiscoveryPlan.h"

namespace simcam {

void DiscoveryPlan::setSsdpOn(bool on)
{
    std::lock_guard lock(mutex_);
    ssdpOn_ = on;
}

bool DiscoveryPlan::ssdpOn() const
{
    std::lock_guard lock(mutex_);
    return ssdpOn_;
}

void DiscoveryPlan::setLocation(std::optional<std::string> url)
{
    std::lock_guard lock(mutex_);
    location_ = std::move(url);
}

std::optional<std::string> DiscoveryPlan::location() const
{
    std::lock_guard lock(mutex_);
    return location_;
}

// A later override of the same element replaces the earlier one, and those of other elements stay.
void DiscoveryPlan::setDescription(const std::string& element, Override value)
{
    std::lock_guard lock(mutex_);
    overrides_[element] = std::move(value);
}

std::map<std::string, DiscoveryPlan::Override> DiscoveryPlan::descriptionOverrides() const
{
    std::lock_guard lock(mutex_);
    return overrides_;
}

// Both values change under one lock, and a number given with absent false also ends an earlier
// absence.
void DiscoveryPlan::setContentLength(std::optional<std::uint64_t> value, bool absent)
{
    std::lock_guard lock(mutex_);
    contentLength_ = value;
    contentLengthAbsent_ = absent;
}

std::optional<std::uint64_t> DiscoveryPlan::contentLength() const
{
    std::lock_guard lock(mutex_);
    return contentLength_;
}

bool DiscoveryPlan::contentLengthAbsent() const
{
    std::lock_guard lock(mutex_);
    return contentLengthAbsent_;
}

void DiscoveryPlan::setHttpDelayMs(std::uint32_t milliseconds)
{
    std::lock_guard lock(mutex_);
    httpDelayMs_ = milliseconds;
}

std::uint32_t DiscoveryPlan::httpDelayMs() const
{
    std::lock_guard lock(mutex_);
    return httpDelayMs_;
}

void DiscoveryPlan::setBodySize(std::optional<std::uint64_t> bytes)
{
    std::lock_guard lock(mutex_);
    bodySize_ = bytes;
}

// Without a value the body keeps its natural size.
std::optional<std::uint64_t> DiscoveryPlan::bodySize() const
{
    std::lock_guard lock(mutex_);
    return bodySize_;
}

void DiscoveryPlan::setPairingRefused(bool refused)
{
    std::lock_guard lock(mutex_);
    pairingRefused_ = refused;
}

bool DiscoveryPlan::pairingRefused() const
{
    std::lock_guard lock(mutex_);
    return pairingRefused_;
}

}  // namespace simcam
