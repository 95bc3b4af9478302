/*
 * Reads JavaScript arguments and object properties as C++ values, each through one Node-API
 * conversion, so a caller gets either a converted value or an exception.
 */
#include "addon/runtime/ArgumentReaders.h"

// As<T>() only retypes the handle; the value getters below call napi_get_value_*, whose failure
// node-addon-api turns into the thrown exception.

std::int32_t ReadInt32(const Napi::CallbackInfo& info, std::size_t index)
{
    return info[index].As<Napi::Number>().Int32Value();
}

std::int64_t ReadInt64(const Napi::CallbackInfo& info, std::size_t index)
{
    return info[index].As<Napi::Number>().Int64Value();
}

double ReadDouble(const Napi::CallbackInfo& info, std::size_t index)
{
    return info[index].As<Napi::Number>().DoubleValue();
}

bool ReadBoolean(const Napi::CallbackInfo& info, std::size_t index)
{
    return info[index].As<Napi::Boolean>().Value();
}

std::string ReadString(const Napi::CallbackInfo& info, std::size_t index)
{
    return info[index].As<Napi::String>().Utf8Value();
}

Napi::Object ReadObject(const Napi::CallbackInfo& info, std::size_t index)
{
    // Converts instead of retyping: a number or string argument becomes its wrapper object here,
    // where the other readers throw on a value of the wrong type.
    return info[index].ToObject();
}

std::int32_t ReadInt32(const Napi::Object& object, const char* key)
{
    // An absent key gives undefined, which the number conversion refuses.
    return object.Get(key).As<Napi::Number>().Int32Value();
}

double ReadDouble(const Napi::Object& object, const char* key)
{
    return object.Get(key).As<Napi::Number>().DoubleValue();
}
