#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

// The set-image frames that wait for the connection, at most one per key: a newer image for a key
// replaces the one still waiting, in its place, so an application that stops reading gets each
// key's newest image once it reads again instead of every stale one, and what waits stays within
// a bound however often the keys change.
class PendingImages {
public:
    explicit PendingImages(size_t mostBytes);

    // Queues the frame of the key's context behind the others, or in place of the key's frame
    // still waiting. False when that would take what waits past the bound: the frame is dropped,
    // and so is the key's older one.
    bool Put(const std::string& context, std::string frame);
    // The frame that has waited longest, taken out; nothing when none waits.
    std::optional<std::string> Take();
    void Clear();

private:
    struct Entry {
        std::string context;
        std::string frame;
    };

    // Takes the entry out and gives its frame.
    std::string Remove(std::list<Entry>::iterator entry);

    const size_t mostBytes_;
    size_t bytes_ = 0;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> byContext_;
};
