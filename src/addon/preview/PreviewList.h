#pragma once

#include "addon/preview/PreviewReceiver.h"

#include <memory>
#include <string>
#include <vector>

// The running previews an object started, in start order, keyed by their receivers' id texts.
// Each entry is one of its receiver's two owners. Used on the JavaScript thread only.
class PreviewList {
public:
    bool Has(const std::string& id) const;
    void Add(std::shared_ptr<PreviewReceiver> receiver);
    // Stops the first entry of that id, if any, and removes it.
    void Stop(const std::string& id);
    // Stops and removes every entry, first to last.
    void Clear();
    std::size_t Size() const { return entries_.size(); }

private:
    std::vector<std::shared_ptr<PreviewReceiver>> entries_;
};
