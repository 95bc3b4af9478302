#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One --layer argument: SOURCE[,crop=X:Y:W:H][,orient=N][,target=X:Y:W:H][,z=N][,blend=0|1][,map=0|1]
// where SOURCE is a PNG or JPEG file or raw:WxH:path (raw BGRA).
struct LayerArgument {
    std::string path;
    bool raw = false;
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
    // Whole frame when absent.
    std::optional<int32_t> crop[4];
    uint32_t orientation = 0;
    double target[4] = {0.0, 0.0, 1.0, 1.0};
    std::optional<int32_t> z;
    bool blend = false;
    bool colorMap = false;

    // False with a reason for a malformed argument.
    static bool Parse(const std::string& text, LayerArgument& out, std::string& error);
};

// "WxH" with both parts positive.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);
