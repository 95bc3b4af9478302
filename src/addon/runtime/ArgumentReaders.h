#pragma once

#include <cstdint>
#include <napi.h>
#include <string>

// Positional arguments of a JavaScript method, read with Node-API's own conversions. A missing
// argument reads as undefined; a value of another type makes the conversion fail, which throws
// the JavaScript exception Node-API describes (a TypeError for an expected number, boolean,
// string or object) out of the method.

// Node-API's 32-bit conversion: the fraction cut off, NaN and infinities 0, the low 32 bits kept.
std::int32_t ReadInt32(const Napi::CallbackInfo& info, std::size_t index);
// Node-API's 64-bit conversion: the fraction cut off, NaN and infinities 0, out-of-range values
// saturated.
std::int64_t ReadInt64(const Napi::CallbackInfo& info, std::size_t index);
double ReadDouble(const Napi::CallbackInfo& info, std::size_t index);
bool ReadBoolean(const Napi::CallbackInfo& info, std::size_t index);
std::string ReadString(const Napi::CallbackInfo& info, std::size_t index);
// The argument converted to an object (null and undefined cannot be).
Napi::Object ReadObject(const Napi::CallbackInfo& info, std::size_t index);

// A property of an object argument, read the same way.
std::int32_t ReadInt32(const Napi::Object& object, const char* key);
double ReadDouble(const Napi::Object& object, const char* key);
