/*
 * Keeps the frame senders of one input-stream object in slots indexed by id, and passes those
 * still running at the table's end to a list shared by the whole process.
 */
#include "addon/inputstream/InputStreamSenderTable.h"

#include <mutex>
#include <vector>

namespace {

struct KeptSenders {
    std::mutex mutex;
    std::vector<std::unique_ptr<InputStreamFrameSender>> senders;
};

// Never destroyed: the senders' threads may still run while the process ends.
KeptSenders& Kept()
{
    static KeptSenders* kept = new KeptSenders;
    return *kept;
}

}  // namespace

InputStreamSenderTable::~InputStreamSenderTable()
{
    // Moving the pointer out leaves the slot null, so the sender's destructor, which would stop
    // its thread, does not run for it.
    for (std::unique_ptr<InputStreamFrameSender>& slot : slots_) {
        if (slot && slot->IsRunning()) {
            KeptSenders& kept = Kept();
            const std::lock_guard lock(kept.mutex);
            kept.senders.push_back(std::move(slot));
        }
    }
}

InputStreamFrameSender* InputStreamSenderTable::Get(std::int32_t id)
{
    // The range check comes before the cast: -1 as a size_t would be a huge index.
    return HasSlot(id) ? slots_[std::size_t(id)].get() : nullptr;
}

InputStreamFrameSender* InputStreamSenderTable::Create(std::int32_t id)
{
    if (!HasSlot(id) || slots_[std::size_t(id)]) {
        return nullptr;
    }
    auto sender = std::make_unique<InputStreamFrameSender>();
    sender->SetId(id);
    slots_[std::size_t(id)] = std::move(sender);
    return slots_[std::size_t(id)].get();
}

void InputStreamSenderTable::Destroy(std::int32_t id)
{
    if (HasSlot(id)) {
        slots_[std::size_t(id)].reset();
    }
}

void InputStreamSenderTable::DestroyAll()
{
    // Unlike the table's destructor, this stops running senders too.
    for (std::unique_ptr<InputStreamFrameSender>& slot : slots_) {
        slot.reset();
    }
}

std::size_t InputStreamSenderTable::KeptSenderCount()
{
    KeptSenders& kept = Kept();
    const std::lock_guard lock(kept.mutex);
    return kept.senders.size();
}
