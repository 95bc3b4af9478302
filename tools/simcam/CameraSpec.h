#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcam {

// One simulated camera of the command line:
// ADDR[,dialect=V,model=M,udn=U,desc=D,storages=N,without=CODE,cut=BYTES]. without may repeat.
struct CameraSpec {
    std::string address;
    std::uint32_t dialect = 0x10000;
    std::string model = "SimCam";
    std::string udn;
    std::uint16_t port = 15740;
    // The DeviceInfo's VendorExtensionDesc, operations it leaves out of OperationsSupported, and
    // the length it is cut to (0: whole), for cameras that describe themselves oddly.
    std::string vendorDesc;
    std::vector<std::uint16_t> missingOperations;
    std::size_t deviceInfoCut = 0;
    // The number of storages GetStorageIDs lists (1 to 8).
    std::uint32_t storages = 1;
    // The objects on its one storage, by size; handles count from 1.
    std::vector<std::uint64_t> objectSizes = {1024 * 1024};
};

// False with a reason for text that is not such a description.
bool ParseCameraSpec(const std::string& text, CameraSpec* spec, std::string* error);

}  // namespace simcam
