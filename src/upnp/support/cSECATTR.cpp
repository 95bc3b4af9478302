/*
 * Hands out full-access object security and remembers that it did so.
 */
#include "upnp/support/cSECATTR.h"

bool cSECATTR::build(ObjectSecurity* attributes)
{
    release();
    if (attributes == nullptr)
        return false;
    *attributes = ObjectSecurity::Everyone;
    built_ = true;
    return true;
}
