/*
 * Passes requests from the listener to one worker thread and unfinished replies back. Queue fills
 * waiting_; Run takes the oldest, lets the handler answer it without holding the lock, and sends
 * what the peer accepts. A reply with bytes left goes to handedBack_ until TakeReplies collects
 * it. mutex_ guards both lists and the two flags.
 */
#include "common/messaging/RequestDispatcher.h"

#include "common/messaging/IncomingRequest.h"
#include "common/messaging/LoopbackServer.h"
#include "common/messaging/OutgoingReply.h"
#include "common/messaging/RequestPeer.h"

#include <utility>

namespace {

// Requests that may wait their turn; beyond them a new one is dropped. Each holds a descriptor.
constexpr size_t kMostWaitingRequests = 256;

}  // namespace

RequestDispatcher::RequestDispatcher(
    IMessageHandler& handler, std::chrono::milliseconds replyTimeLimit)
    : handler_(handler)
    , replyTimeLimit_(replyTimeLimit)
{ }

RequestDispatcher::~RequestDispatcher()
{
    Stop();
}

bool RequestDispatcher::Start()
{
    {
        const std::lock_guard lock(mutex_);
        // After an earlier Stop, Run would return at once if this were still set.
        stopping_ = false;
    }
    return worker_.Start([this] { Run(); });
}

void RequestDispatcher::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.Stop();
    const std::lock_guard lock(mutex_);
    // Cleared only after the join, because the request that was running may still have handed back
    // a reply.
    waiting_.clear();
    handedBack_.clear();
}

bool RequestDispatcher::Queue(std::unique_ptr<IncomingRequest> request)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= kMostWaitingRequests) {
            return false;
        }
        waiting_.push_back(std::move(request));
    }
    wake_.notify_all();
    return true;
}

std::vector<std::unique_ptr<OutgoingReply>> RequestDispatcher::TakeReplies()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(handedBack_, {});
}

bool RequestDispatcher::Busy()
{
    const std::lock_guard lock(mutex_);
    return running_ || !waiting_.empty() || !handedBack_.empty();
}

void RequestDispatcher::Run()
{
    for (;;) {
        std::unique_ptr<IncomingRequest> request;
        {
            std::unique_lock lock(mutex_);
            // Lowered only after an unfinished reply is in handedBack_, so Busy does not report
            // idle between the two.
            running_ = false;
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Checked before waiting_, so a stop leaves queued requests unanswered.
            if (stopping_) {
                return;
            }
            request = std::move(waiting_.front());
            waiting_.pop_front();
            running_ = true;
        }
        std::unique_ptr<uint8_t[]> payload;
        int32_t replyLength = 0;
        {
            const RequestPeer::Scope peer(request->Connection().connection);
            LoopbackServer::Deliver(
                handler_, request->Payload(), request->Length(), &payload, &replyLength);
        }
        if (!payload) {
            continue;
        }
        auto reply = std::make_unique<OutgoingReply>(
            std::move(request), std::move(payload), replyLength, replyTimeLimit_);
        // Done and Failed both end here: the reply is destroyed along with its request.
        if (reply->SendWaiting() == OutgoingReply::State::Sending) {
            const std::lock_guard lock(mutex_);
            handedBack_.push_back(std::move(reply));
        }
    }
}
