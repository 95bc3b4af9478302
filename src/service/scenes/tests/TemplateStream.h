#pragma once

#include "quor/MultiBMP4.h"
#include "service/sources/InputStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A hole of a template: the pixels x0 <= x < x1, y0 <= y < y1 are transparent.
struct TemplateHole {
    uint32_t x0;
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
};

// An animation input stream of one opaque frame with the holes left transparent: a template,
// whose holes become its transparent regions.
inline std::unique_ptr<InputStream> MakeTemplateStream(
    int32_t id, uint32_t width, uint32_t height, const std::vector<TemplateHole>& holes)
{
    std::vector<uint32_t> pixels(size_t(width) * height, 0xFF336699u);
    for (const TemplateHole& hole : holes) {
        for (uint32_t y = hole.y0; y < hole.y1; ++y) {
            for (uint32_t x = hole.x0; x < hole.x1; ++x) {
                pixels[size_t(y) * width + x] = 0;
            }
        }
    }
    std::string bytes;
    for (const int32_t value : {int32_t(width), int32_t(height), 4, 1}) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    bytes.append(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 4);
    auto animation = std::make_unique<Quor::MultiBMP4>();
    animation->LoadFrames(30.0, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto stream = std::make_unique<InputStream>(
        kInputStreamAnimation, InputStreamImage{std::move(animation)});
    stream->SetStreamId(id);
    return stream;
}
