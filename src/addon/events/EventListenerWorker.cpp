/*
 * Receives protobuf events on one channel and turns them into texts for JavaScript, on two sides
 * that meet in a queue. The port calls OnMessage, where Accept parses and queues the event and its
 * code goes back as the reply. The dispatcher thread takes the oldest event to
 * DispatchServiceEvent, whose texts come back through SetStatus and wait for TakeStatus. Queue and
 * mailbox have separate mutexes, and SetChannel must come before Listen, which reads the name.
 */
#include "addon/events/EventListenerWorker.h"

#include "addon/events/DispatchServiceEvent.h"
#include "addon/runtime/PrintFailure.h"
#include "common/messaging/LoopbackServer.h"
#include "common/messaging/MessagePort.h"

#include <chrono>
#include <cstring>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

constexpr std::chrono::milliseconds kPeriod{100};
constexpr int kStatusWaits = 100;

}  // namespace

// dispatcher_ is the last member declared, so running_, the queue and the mutexes are already
// constructed when the thread starts using them.
EventListenerWorker::EventListenerWorker()
    : dispatcher_([this] { DispatchLoop(); })
{
    // Nothing ever stops the dispatcher; the process ends it.
    dispatcher_.detach();
}

bool EventListenerWorker::Listen()
{
    if (port_) {
        port_->StopListening();
        port_.reset();
    }
    port_ = std::make_unique<MessagePort>();
    port_->SetListenName(channel_);
    port_->SetMaxMessageLength(kMaxEventLength);
    if (!port_->Listen(kRequestReplyMode, this, &EventListenerWorker::OnMessage)) {
        port_.reset();
        return false;
    }
    return true;
}

APIResponse::ResponseCode EventListenerWorker::Accept(
    EventListenerWorker* worker, const std::uint8_t* data, std::int32_t length)
{
    if (worker == nullptr) {
        return APIResponse::ERROR;
    }
    auto command = std::make_unique<APICommand>();
    // The length is tested first because zero bytes can parse as a valid empty message.
    if (length <= 0 || length > kMaxEventLength || !command->ParseFromArray(data, length)) {
        return APIResponse::ERROR_INVALID_COMMAND;
    }
    // Taken after parsing, so a long event does not hold up the dispatcher in TakeOldest.
    std::lock_guard<std::mutex> lock(worker->queueMutex_);
    if (worker->queue_.size() >= kMaxQueuedEvents) {
        return APIResponse::ERROR;
    }
    worker->queue_.push_back(std::move(command));
    return APIResponse::SUCCESS;
}

void EventListenerWorker::OnMessage(const std::uint8_t* data, std::int32_t length,
    std::unique_ptr<std::uint8_t[]>* reply, std::int32_t* replyLength, void* user)
{
    APIResponse response;
    response.set_response_code(Accept(static_cast<EventListenerWorker*>(user), data, length));
    const std::string bytes = response.SerializeAsString();
    if (reply == nullptr || replyLength == nullptr) {
        return;
    }
    *reply = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(reply->get(), bytes.data(), bytes.size());
    *replyLength = static_cast<std::int32_t>(bytes.size());
}

std::unique_ptr<APICommand> EventListenerWorker::TakeOldest()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty()) {
        return nullptr;
    }
    std::unique_ptr<APICommand> oldest = std::move(queue_.front());
    queue_.pop_front();
    return oldest;
}

void EventListenerWorker::DispatchLoop()
{
    while (running_.load()) {
        // One event per round, handled with the queue unlocked, so Accept can go on queueing while
        // SetStatus waits.
        if (std::unique_ptr<APICommand> event = TakeOldest()) {
            DispatchServiceEvent(event.get(), this);
        }
        std::this_thread::sleep_for(kPeriod);
    }
}

void EventListenerWorker::SetStatus(const std::string& text)
{
    // 100 waits of 100 ms give JavaScript about 10 seconds. The sleep is outside the lock, or
    // TakeStatus could not empty the mailbox meanwhile.
    for (int wait = 0; wait < kStatusWaits; ++wait) {
        {
            std::lock_guard<std::mutex> lock(statusMutex_);
            if (status_.empty()) {
                status_ = text;
                return;
            }
        }
        std::this_thread::sleep_for(kPeriod);
    }
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        status_ = text;
    }
    PrintText("unable to set status, overriding status", LineEnds::Two);
}

std::string EventListenerWorker::TakeStatus()
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    std::string taken;
    taken.swap(status_);
    return taken;
}
