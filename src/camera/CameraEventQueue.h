#pragma once

#include <cstdint>

class Camera;
class EventSender;

// Where this process's cameras queue their events (disconnection, setting change, apply zoom,
// battery): the proxy object's event sender while it exists.
namespace CameraEventQueue {

// Installs the sender (null detaches it). Detaching waits for events being queued, so the sender
// may be destroyed right afterwards.
void Install(EventSender* sender);
// Queues a camera event of that kind about the camera; dropped while no sender is installed.
void Queue(int32_t kind, const Camera& camera, int32_t delayMs = 0);

}  // namespace CameraEventQueue
