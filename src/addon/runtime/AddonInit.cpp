#include "addon/runtime/AddonInit.h"

#include "addon/events/OxaEventListener.h"
#include "addon/global/OXAGlobal.h"
#include "addon/inputstream/OXAInputStream.h"
#include "addon/objects/OXACamera.h"
#include "addon/objects/OXACameraParing.h"
#include "addon/objects/OXASourceLayout.h"
#include "addon/objects/OxaScene.h"
#include "addon/objects/OxaStreamRequest.h"
#include "addon/util/OXAUtil.h"
#include "common/messaging/ChannelNames.h"

namespace {

using ClassInit = Napi::Object (*)(Napi::Env, Napi::Object);

// The exported classes in the order the user interface expects them: OXAUtil, OxaScene,
// OXAGlobal, OXAInputStream, OXACamera, OxaEventListener, OXASourceLayout, OXACameraParing,
// OxaStreamRequest. Each takes its place here when it is built.
constexpr ClassInit kClasses[] = {
    OXAUtil::Init,
    OxaScene::Init,
    OXAGlobal::Init,
    OXAInputStream::Init,
    OXACamera::Init,
    OxaEventListener::Init,
    OXASourceLayout::Init,
    OXACameraParing::Init,
    OxaStreamRequest::Init,
};

}  // namespace

Napi::Object AddonInit(Napi::Env env, Napi::Object exports)
{
    RegisterChannelNames();
    for (const ClassInit init : kClasses) {
        exports = init(env, exports);
    }
    return exports;
}
