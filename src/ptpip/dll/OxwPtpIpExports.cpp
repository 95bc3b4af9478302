// The two exports of OxwPTPIP.dll, and its unload hook.
#include "ptpip/CNorvaPtpIpForIExport.h"

extern "C" {

__attribute__((visibility("default"))) INorvaPtpIpForI* NorvaPtpIpForI_CreateObject()
{
    return CNorvaPtpIpForIExport::createObject();
}

__attribute__((visibility("default"))) void NorvaPtpIpForI_DestroyObject(INorvaPtpIpForI* object)
{
    CNorvaPtpIpForIExport::destroyObject(object);
}

}  // extern "C"

namespace {

// The library's detach: an object still alive is destroyed as the last release would.
__attribute__((destructor)) void onUnload()
{
    CNorvaPtpIpForIExport::destroyRemaining();
}

}  // namespace
