/*
 * Keeps a map from camera to accepted pairing target and mirrors it in a text file. open() fills
 * the map once and remembers the path; each accept() then writes the whole map again.
 */
#include "PairingState.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace simcam {

bool PairingState::open(const std::string& path)
{
    std::lock_guard lock(mutex_);
    path_ = path;
    std::ifstream file(path);
    if (!file) {
        // A first run: the file comes with the first pairing.
        return true;
    }
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string udn;
        std::string target;
        // Lines with fewer than two words are skipped, and a later line for the same camera wins.
        if (words >> udn >> target) {
            targets_[udn] = target;
        }
    }
    return true;
}

std::string PairingState::target(const std::string& udn) const
{
    std::lock_guard lock(mutex_);
    const auto found = targets_.find(udn);
    return found == targets_.end() ? kUnpaired : found->second;
}

bool PairingState::accept(const std::string& udn, const std::string& target)
{
    std::lock_guard lock(mutex_);
    targets_[udn] = target;
    // Without a state file the target lives in memory only, which counts as success.
    if (path_.empty()) {
        return true;
    }
    // The new text goes to a file beside the old one and is renamed over it, so a failed write
    // leaves the old state file as it was. The inner block closes the stream before the rename.
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        for (const auto& [each, accepted] : targets_) {
            file << each << ' ' << accepted << '\n';
        }
        if (!file.flush()) {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path_.c_str()) == 0;
}

}  // namespace simcam
