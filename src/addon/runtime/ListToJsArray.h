#pragma once

#include <cstdint>
#include <google/protobuf/repeated_ptr_field.h>
#include <napi.h>

// A JavaScript array with one converted value per entry of a reply's list, in order.
template <typename Entry, typename Convert>
Napi::Array ListToJsArray(
    Napi::Env env, const google::protobuf::RepeatedPtrField<Entry>& entries, Convert convert)
{
    Napi::Array array = Napi::Array::New(env, static_cast<std::size_t>(entries.size()));
    for (int index = 0; index < entries.size(); ++index) {
        array.Set(static_cast<std::uint32_t>(index), convert(env, entries.Get(index)));
    }
    return array;
}
