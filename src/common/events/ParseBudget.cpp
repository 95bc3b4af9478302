#include "common/events/ParseBudget.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <mutex>
#include <unordered_map>

namespace gp = google::protobuf;

namespace {

constexpr int kDeepestNesting = 100;
constexpr int64_t kScalarCost = 8;
// A repeated element's pointer in its field and the field's room to grow.
constexpr int64_t kElementCost = 16;
// A field the schema does not name, or names with another wire type, is kept as an entry of the
// message's unknown-field list, which grows as a repeated field does.
constexpr int64_t kUnknownFieldCost = 2 * static_cast<int64_t>(sizeof(gp::UnknownField));

enum WireType { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

// The size of a type's empty object, as the generated code allocates it.
int64_t ObjectSize(const gp::Descriptor& type)
{
    static std::mutex mutex;
    static std::unordered_map<const gp::Descriptor*, int64_t> sizes;
    const std::lock_guard lock(mutex);
    auto [entry, added] = sizes.try_emplace(&type, 0);
    if (added) {
        const gp::Message* prototype = gp::MessageFactory::generated_factory()->GetPrototype(&type);
        entry->second
            = prototype != nullptr ? static_cast<int64_t>(prototype->SpaceUsedLong()) : 256;
    }
    return entry->second;
}

// Whether the parse keeps the field in its own member, rather than among the unknown fields.
bool StoredAsKnown(const gp::FieldDescriptor* field, uint64_t wireType)
{
    if (field == nullptr) {
        return false;
    }
    switch (field->type()) {
    case gp::FieldDescriptor::TYPE_STRING:
    case gp::FieldDescriptor::TYPE_BYTES:
    case gp::FieldDescriptor::TYPE_MESSAGE:
        return wireType == kDelimited;
    case gp::FieldDescriptor::TYPE_FIXED64:
    case gp::FieldDescriptor::TYPE_SFIXED64:
    case gp::FieldDescriptor::TYPE_DOUBLE:
        return wireType == kFixed64 || (wireType == kDelimited && field->is_packable());
    case gp::FieldDescriptor::TYPE_FIXED32:
    case gp::FieldDescriptor::TYPE_SFIXED32:
    case gp::FieldDescriptor::TYPE_FLOAT:
        return wireType == kFixed32 || (wireType == kDelimited && field->is_packable());
    case gp::FieldDescriptor::TYPE_GROUP:
        return false;
    default:
        return wireType == kVarint || (wireType == kDelimited && field->is_packable());
    }
}

bool ReadVarint(const uint8_t*& at, const uint8_t* end, uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
        const uint8_t byte = *at++;
        value |= uint64_t(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

int64_t Walk(const uint8_t* at, const uint8_t* end, const gp::Descriptor& type, int depth)
{
    if (depth > kDeepestNesting) {
        return -1;
    }
    int64_t cost = 0;
    while (at < end) {
        uint64_t tag = 0;
        if (!ReadVarint(at, end, tag) || (tag >> 3) == 0) {
            return -1;
        }
        const gp::FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(tag >> 3));
        const bool known = StoredAsKnown(field, tag & 7);
        switch (tag & 7) {
        case kVarint: {
            uint64_t ignored = 0;
            if (!ReadVarint(at, end, ignored)) {
                return -1;
            }
            cost += known ? kScalarCost : kUnknownFieldCost;
            break;
        }
        case kFixed64:
        case kFixed32: {
            const size_t size = (tag & 7) == kFixed64 ? 8 : 4;
            if (static_cast<size_t>(end - at) < size) {
                return -1;
            }
            at += size;
            cost += known ? kScalarCost : kUnknownFieldCost;
            break;
        }
        case kDelimited: {
            uint64_t size = 0;
            if (!ReadVarint(at, end, size) || size > static_cast<uint64_t>(end - at)) {
                return -1;
            }
            const uint8_t* inner = at;
            at += size;
            if (!known) {
                cost += kUnknownFieldCost + static_cast<int64_t>(sizeof(std::string) + size);
            } else if (field->type() == gp::FieldDescriptor::TYPE_MESSAGE) {
                const int64_t nested = Walk(inner, at, *field->message_type(), depth + 1);
                if (nested < 0) {
                    return -1;
                }
                cost += ObjectSize(*field->message_type()) + kElementCost + nested;
            } else if (field->is_packable()) {
                // A packed run: its elements at a byte or more each.
                cost += static_cast<int64_t>(size) * kScalarCost;
            } else {
                cost += static_cast<int64_t>(sizeof(std::string) + size) + kElementCost;
            }
            break;
        }
        default:
            // Groups are not used by our schema; the parse refuses what it cannot read.
            return -1;
        }
    }
    return cost;
}

}  // namespace

int64_t ParseBudget::Estimate(const uint8_t* data, size_t length, const gp::Descriptor& type)
{
    if (data == nullptr && length > 0) {
        return -1;
    }
    const int64_t nested = Walk(data, data + length, type, 0);
    return nested < 0 ? -1 : ObjectSize(type) + nested;
}

bool ParseBudget::Fits(
    const uint8_t* data, size_t length, const gp::Descriptor& type, int64_t allowance)
{
    const int64_t estimate = Estimate(data, length, type);
    return estimate >= 0 && estimate <= static_cast<int64_t>(length) + allowance;
}
