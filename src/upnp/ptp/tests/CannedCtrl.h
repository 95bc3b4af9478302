#pragma once

#include "upnp/ptp/CPTPCtrl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A camera connection that answers every command with the same response and payload, as much
// of it as fits: for the data sets' bounds, which a camera that keeps the standard never tests.
class CannedCtrl : public CPTPCtrl {
public:
    CannedCtrl(std::vector<std::uint8_t> payload, std::uint16_t response = 0x2001)
        : payload_(std::move(payload))
        , response_(response)
    { }

    void shiftState4PowerON(DevItf* itf) override { itf->power = 1; }
    void shiftState4Shutdonw(DevItf* itf) override { itf->power = 0; }
    bool isPowerON(DevItf* itf) override { return itf != nullptr && itf->power != 0; }
    bool cmd_common(
        DevItf*, std::uint16_t code, cPTPBUF*, cPTPBUF* dataIn, const std::uint32_t*) override
    {
        codes.push_back(code);
        if (dataIn->block() == nullptr) {
            dataIn->allocate(0);
        }
        dataIn->block()[0] = static_cast<std::uint8_t>(response_);
        dataIn->block()[1] = static_cast<std::uint8_t>(response_ >> 8);
        const std::size_t n
            = std::min<std::size_t>(payload_.size(), static_cast<std::size_t>(dataIn->capacity()));
        if (n != 0) {
            std::memcpy(dataIn->payload(), payload_.data(), n);
        }
        dataIn->received = n;
        dataIn->transportResult = 0;
        return true;
    }

    std::vector<std::uint16_t> codes;

private:
    std::vector<std::uint8_t> payload_;
    std::uint16_t response_;
};
