#pragma once

#include <cstddef>
#include <cstdint>

namespace google::protobuf {
class Descriptor;
}

// What parsing a message from outside would allocate, told from its wire bytes before it is
// parsed. Every sub-message costs the size of its empty object, every string or bytes element its
// object and its length, every other element eight bytes, and a field the schema does not name
// (or names with another wire type) its entry among the unknown fields. A frame of a few bytes an empty
// sub-message (two bytes each) otherwise becomes a hundred times its size in objects.
struct ParseBudget {
    // The estimated allocation, or -1 when the bytes are no message of the type that our schema
    // can hold (groups, broken tags or lengths) or nest deeper than a parse goes.
    static int64_t Estimate(
        const uint8_t* data, size_t length, const google::protobuf::Descriptor& type);

    // Whether the bytes are a message whose estimate stays within its own length plus
    // `allowance`: what a command's bytes fields hold is unavoidable, what empty entries would
    // cost beyond them is not.
    static bool Fits(const uint8_t* data, size_t length, const google::protobuf::Descriptor& type,
        int64_t allowance);
};
