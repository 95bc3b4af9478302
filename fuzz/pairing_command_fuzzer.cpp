// Requests on the PairingCommand channel as any local client may send them: every request gets a
// reply that parses, with SUCCESS, ERROR or ERROR_INVALID_COMMAND.
#include "FuzzRoot.h"
#include "OxwServiceAPI.pb.h"
#include "pairing/APIPairingCommandManager.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace api = oxwservice::common::protobuf;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryOxwRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static APIPairingCommandManager manager;
    std::unique_ptr<uint8_t[]> reply;
    int32_t replyLength = 0;
    APIPairingCommandManager::Callback(
        data, static_cast<int32_t>(size), &reply, &replyLength, &manager);
    api::APIResponse response;
    if (!response.ParseFromArray(reply.get(), replyLength) || !response.has_response_code()
        || response.response_code() < api::APIResponse::SUCCESS
        || response.response_code() > api::APIResponse::ERROR_INVALID_COMMAND) {
        std::abort();
    }
    return 0;
}
