#pragma once

#include "platform/sync/ObjectName.h"

// The attributes the detector gives the named objects that processes of every user open: full
// access for everyone. Here they are the sync layer's open-to-every-process security.
class cSECATTR {
public:
    cSECATTR() = default;
    virtual ~cSECATTR() { release(); }
    cSECATTR(const cSECATTR&) = delete;
    cSECATTR& operator=(const cSECATTR&) = delete;

    // True with the attributes filled; the caller uses default security otherwise.
    bool build(ObjectSecurity* attributes);
    void release() { built_ = false; }
    bool built() const { return built_; }

private:
    bool built_ = false;
};
