#pragma once

#include <initializer_list>
#include <napi.h>

// Defines an object-wrapped class with its instance methods (in the order given) and sets its
// constructor on the exports under the class name. The class keeps a persistent reference to
// its constructor for the life of the environment.
template <typename T>
Napi::Object ExportClass(Napi::Env env, Napi::Object exports, const char* name,
    std::initializer_list<typename Napi::ObjectWrap<T>::PropertyDescriptor> methods)
{
    const Napi::Function constructor = T::DefineClass(env, name, methods);
    Napi::FunctionReference kept = Napi::Persistent(constructor);
    kept.SuppressDestruct();
    exports.Set(name, constructor);
    return exports;
}
