/*
 * Searches front to back by receiver id, and stops a receiver before dropping its entry: the
 * delivery record's share would otherwise keep it running.
 */
#include "addon/preview/PreviewList.h"

#include <algorithm>

namespace {

// The predicate refers to the caller's id, so it must not outlive that string.
auto WithId(const std::string& id)
{
    return [&id](const std::shared_ptr<PreviewReceiver>& entry) { return entry->Id() == id; };
}

}  // namespace

bool PreviewList::Has(const std::string& id) const
{
    return std::any_of(entries_.begin(), entries_.end(), WithId(id));
}

void PreviewList::Add(std::shared_ptr<PreviewReceiver> receiver)
{
    entries_.push_back(std::move(receiver));
}

void PreviewList::Stop(const std::string& id)
{
    const auto entry = std::find_if(entries_.begin(), entries_.end(), WithId(id));
    if (entry != entries_.end()) {
        (*entry)->Stop();
        entries_.erase(entry);
    }
}

void PreviewList::Clear()
{
    for (const std::shared_ptr<PreviewReceiver>& entry : entries_) {
        entry->Stop();
    }
    entries_.clear();
}
