#pragma once

#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/sync/SyncHandle.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// A client of the detector's mailslots written from the message tables alone: it owns a reply
// slot (with the message event the detector's senders set) and writes raw messages to a slot.
class WlTestClient {
public:
    explicit WlTestClient(const std::string& replySlot)
        : name_(replySlot)
    {
        slot_ = Mailslot::Create(ObjectName(Utf8ToWide(name_)), 0, 10000);
        event_ = Sync::CreateEvent(false, false, ObjectName(Utf8ToWide(name_ + "-EVT")));
    }

    const std::string& name() const { return name_; }

    static bool write(const std::string& slot, const std::vector<std::uint8_t>& message)
    {
        auto writer = MailslotWriter::Open(ObjectName(Utf8ToWide(slot)));
        if (writer == nullptr || !writer->Write(message.data(), message.size())) {
            return false;
        }
        Sync::SetEvent(Sync::OpenEvent(ObjectName(Utf8ToWide(slot + "-EVT"))));
        return true;
    }

    // The next message, waiting up to 10 s; empty when none came.
    std::vector<std::uint8_t> next()
    {
        std::vector<std::uint8_t> message;
        if (!slot_->Read(message)) {
            message.clear();
        }
        return message;
    }

private:
    std::string name_;
    std::unique_ptr<Mailslot> slot_;
    Sync::SyncHandle event_;
};

// Little-endian message bytes, field by field.
class Bytes {
public:
    Bytes& u16(std::uint16_t v) { return raw(&v, 2); }
    Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
    Bytes& fill(std::size_t count, std::uint8_t value = 0)
    {
        data_.insert(data_.end(), count, value);
        return *this;
    }
    Bytes& text(const std::string& s, std::size_t width)
    {
        std::vector<std::uint8_t> field(width, 0);
        std::memcpy(field.data(), s.data(), std::min(s.size(), width - 1));
        data_.insert(data_.end(), field.begin(), field.end());
        return *this;
    }
    Bytes& raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
        return *this;
    }
    // Header with the total size in front of what was added.
    std::vector<std::uint8_t> message(std::uint32_t kind) const
    {
        Bytes all;
        all.u32(static_cast<std::uint32_t>(data_.size() + 8)).u32(kind);
        all.data_.insert(all.data_.end(), data_.begin(), data_.end());
        return all.data_;
    }

private:
    std::vector<std::uint8_t> data_;
};

inline std::uint32_t fieldAt(const std::vector<std::uint8_t>& m, std::size_t offset)
{
    std::uint32_t v = 0;
    if (m.size() >= offset + 4) {
        std::memcpy(&v, m.data() + offset, 4);
    }
    return v;
}

inline std::string testSlotName(const char* what)
{
    return std::string("Global\\oxw-test-") + what + "-" + std::to_string(::getpid());
}
