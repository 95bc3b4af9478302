#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcam {

// One simulated camera of the command line: ADDR[,dialect=V,model=M,udn=U].
struct CameraSpec {
    std::string address;
    std::uint32_t dialect = 0x10000;
    std::string model = "SimCam";
    std::string udn;
    std::uint16_t port = 15740;
    // The objects on its one storage, by size; handles count from 1.
    std::vector<std::uint64_t> objectSizes = {1024 * 1024};
};

// False with a reason for text that is not such a description.
bool ParseCameraSpec(const std::string& text, CameraSpec* spec, std::string* error);

}  // namespace simcam
