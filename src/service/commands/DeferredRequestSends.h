#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/framechannel/StreamRequest.h"

#include <memory>
#include <optional>
#include <vector>

// What the command object sends to stream requests' clients, and the requests that end, gathered
// while the stream-request list mutex is held and carried out when this object goes. Declared
// before the lock, it goes after the lock is released: a client that does not answer holds up
// no other thread.
class DeferredRequestSends {
public:
    DeferredRequestSends() = default;
    DeferredRequestSends(const DeferredRequestSends&) = delete;
    DeferredRequestSends& operator=(const DeferredRequestSends&) = delete;
    ~DeferredRequestSends();

    // Both streamers tell their client that they deactivate.
    void Deactivate(std::shared_ptr<StreamRequest> request);
    // The same, then the request ends and its channels' names go back to the pool.
    void End(std::shared_ptr<StreamRequest> request);
    // The App streamer sends the command to its client.
    void Send(std::shared_ptr<StreamRequest> request,
        const oxwservice::common::protobuf::APICommand& command);

private:
    struct Item {
        std::shared_ptr<StreamRequest> request;
        std::optional<oxwservice::common::protobuf::APICommand> command;
        bool end = false;
    };
    std::vector<Item> items_;
};
