#pragma once

#include "addon/inputstream/InputStreamFrameSender.h"

#include <array>
#include <cstdint>
#include <memory>

// The frame senders of one input-stream object, one slot per input-stream id 0 to 31; any other
// id has no slot, whatever the service answered. Touched by the JavaScript thread only.
class InputStreamSenderTable {
public:
    static constexpr std::int32_t kSlots = 32;

    InputStreamSenderTable() = default;
    // A sender that still runs outlives the table: it is handed to the process, which keeps it
    // (its thread keeps sending) and never frees it. Stopped senders are destroyed.
    ~InputStreamSenderTable();
    InputStreamSenderTable(const InputStreamSenderTable&) = delete;
    InputStreamSenderTable& operator=(const InputStreamSenderTable&) = delete;

    static bool HasSlot(std::int32_t id) { return id >= 0 && id < kSlots; }

    // The slot's sender; null for an empty slot or an id without one.
    InputStreamFrameSender* Get(std::int32_t id);
    // A new sender named after the id in an empty slot; null when the slot is taken or none.
    InputStreamFrameSender* Create(std::int32_t id);
    // Destroys the slot's sender, if any, and empties the slot.
    void Destroy(std::int32_t id);
    void DestroyAll();

    // How many senders the process keeps for tables that have gone.
    static std::size_t KeptSenderCount();

private:
    std::array<std::unique_ptr<InputStreamFrameSender>, kSlots> slots_;
};
