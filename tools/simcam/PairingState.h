#pragma once

#include <map>
#include <mutex>
#include <string>

namespace simcam {

// The pairing target each camera (by UDN) has accepted, as the GUID text its description shows;
// an unpaired camera shows the special id that asks for pairing. With a state file the targets
// outlive the process.
class PairingState {
public:
    static constexpr const char* kUnpaired = "{00000000-0000-0000-0001-FFFFFFFFFFFF}";

    // Loads the file when it exists (lines "UDN TARGET").
    bool open(const std::string& path);
    std::string target(const std::string& udn) const;
    // Keeps the target and rewrites the file; false when the file cannot be written.
    bool accept(const std::string& udn, const std::string& target);

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::map<std::string, std::string> targets_;
};

}  // namespace simcam
