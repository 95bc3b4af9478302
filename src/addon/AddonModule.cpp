// The loading of oxa-addon: at load the timer resolution is raised and the module registers
// itself with Node-API under the name "addon"; at unload the resolution is restored.
#include "addon/runtime/AddonInit.h"
#include "addon/runtime/TimerResolutionRecord.h"

#include <node_api.h>

namespace {

napi_value RegisterAddon(napi_env env, napi_value exports)
{
    // Turns a C++ exception of the initialisation into a JavaScript exception of the load.
    return Napi::RegisterModule(env, exports, AddonInit);
}

napi_module addonModule = {
    .nm_version = 1,
    .nm_flags = 0,
    .nm_filename = __FILE__,
    .nm_register_func = RegisterAddon,
    .nm_modname = "addon",
    .nm_priv = nullptr,
    .reserved = {},
};

class ModuleLoad {
public:
    ModuleLoad()
    {
        RaiseTimerResolution(timerResolution_, GetTimerCapabilities);
        napi_module_register(&addonModule);
    }
    ~ModuleLoad() { RestoreTimerResolution(timerResolution_); }
    ModuleLoad(const ModuleLoad&) = delete;
    ModuleLoad& operator=(const ModuleLoad&) = delete;

private:
    TimerResolutionRecord timerResolution_;
};

const ModuleLoad moduleLoad;

}  // namespace
