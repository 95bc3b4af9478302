#include "addon/runtime/RequestMutex.h"

namespace {

// Constant-initialised, so it exists before any static constructor of the module runs.
constinit std::mutex requestMutex;

}  // namespace

std::mutex& RequestMutex()
{
    return requestMutex;
}
