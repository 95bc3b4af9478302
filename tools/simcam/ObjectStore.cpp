/*
 * Holds the camera's objects in a map by handle, behind one mutex. Objects made at construction
 * have no stored bytes: their content is computed from handle and offset when read. Uploaded
 * objects come in two steps, announce() for the description and then store() for the bytes, linked
 * by announced_.
 */
#include "ObjectStore.h"

#include <algorithm>
#include <cstdio>

namespace simcam {

ObjectStore::ObjectStore(const std::vector<std::uint64_t>& sizes)
{
    for (std::uint64_t size : sizes) {
        Entry entry;
        entry.generated = true;
        entry.description.size = size;
        // Room for 15 characters and the terminator: handle 1 gives DSC00001.JPG, 12 characters,
        // and snprintf cuts what would not fit.
        char name[16];
        std::snprintf(name, sizeof name, "DSC%05u.JPG", nextHandle_);
        entry.description.fileName = name;
        objects_[nextHandle_++] = std::move(entry);
    }
}

// A fixed pattern, so a receiver can compute the expected bytes itself. The first term repeats
// every 256 bytes; the shifted one changes every 2048, so misplaced blocks show. For handle 1,
// offset 0 gives 7 and offset 2048 gives 8.
std::uint8_t ObjectStore::generatedByte(std::uint32_t handle, std::uint64_t offset)
{
    return static_cast<std::uint8_t>((offset * 131 + handle * 7 + (offset >> 11)) & 0xFF);
}

std::vector<std::uint32_t> ObjectStore::handles() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> all;
    for (const auto& [handle, entry] : objects_) {
        // An object announced but not yet stored is left out here, though describe() already finds
        // it.
        if (entry.generated || entry.bytes) {
            all.push_back(handle);
        }
    }
    return all;
}

std::optional<ObjectDescription> ObjectStore::describe(std::uint32_t handle) const
{
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end()) {
        return std::nullopt;
    }
    return found->second.description;
}

bool ObjectStore::read(
    std::uint32_t handle, std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>* out) const
{
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end() || offset > found->second.description.size
        || (!found->second.generated && !found->second.bytes)) {
        return false;
    }
    // A read past the end is shortened: 100 bytes wanted at offset 950 of 1000 give 50. An offset
    // equal to the size succeeds with an empty result.
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(n, found->second.description.size - offset));
    out->resize(take);
    if (found->second.bytes) {
        std::copy_n(
            found->second.bytes->begin() + static_cast<std::ptrdiff_t>(offset), take, out->begin());
    } else {
        for (std::size_t i = 0; i < take; ++i) {
            (*out)[i] = generatedByte(handle, offset + i);
        }
    }
    return true;
}

std::uint32_t ObjectStore::announce(const ObjectDescription& object)
{
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.description = object;
    // Only the latest announcement can receive bytes; a second one before store() takes the place
    // of the first.
    announced_ = nextHandle_;
    objects_[nextHandle_] = std::move(entry);
    return nextHandle_++;
}

bool ObjectStore::store(std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(announced_);
    if (announced_ == 0 || found == objects_.end()) {
        return false;
    }
    // The size that really arrived replaces the announced one, since read() bounds its copies by
    // it.
    found->second.description.size = bytes.size();
    found->second.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // 0 means that nothing awaits bytes, so another store() fails until the next announce().
    announced_ = 0;
    return true;
}

}  // namespace simcam
