#pragma once

#include "platform/display/D3D11.h"

#include <memory>

// The Direct3D device of a capture: hardware when the machine has it, else the WARP software
// rasterizer; null when neither can be made.
std::shared_ptr<d3d11::Device> CreateCaptureDevice();
