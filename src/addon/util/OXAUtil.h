#pragma once

#include <napi.h>

// The JavaScript class that tells whether the Stream Deck application is installed and hands
// the product's Stream Deck plug-in package to the shell to open. It talks to no peer and
// holds no state.
class OXAUtil : public Napi::ObjectWrap<OXAUtil> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXAUtil(const Napi::CallbackInfo& info);

private:
    Napi::Value InstallZodireDizoDezera(const Napi::CallbackInfo& info);
    Napi::Value StreamDeckAppExists(const Napi::CallbackInfo& info);
};
