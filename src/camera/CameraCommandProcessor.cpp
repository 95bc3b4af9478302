#include "camera/CameraCommandProcessor.h"

#include "base/Log.h"
#include "camera/Camera.h"

#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kIdleSleep(100);
constexpr milliseconds kRetrySleep(1);
constexpr milliseconds kPlaceholderSleep(1000);

std::string NameOf(const Camera& camera)
{
    return camera.GetModelName() + " (" + camera.GetSerialNumber() + ")";
}

bool PauseRequested(const Camera& camera)
{
    const StreamPauseControl* manager = camera.GetManager();
    return manager && manager->IsPauseRequested();
}

}  // namespace

CameraCommandProcessor::CameraCommandProcessor()
{
    if (!worker_.Start([this] { Run(); })) {
        Log("CameraCommandProcessor: unable to create its thread", LogLevel::Error);
    }
    Log("camera command processor instantiated", LogLevel::Debug);
}

CameraCommandProcessor::~CameraCommandProcessor()
{
    worker_.Stop();
    std::lock_guard lock(mutex_);
    queue_.clear();
    Log("camera command processor destroyed", LogLevel::Debug);
}

void CameraCommandProcessor::AddCommand(std::unique_ptr<CameraCommand> command)
{
    if (!command) {
        return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
}

std::unique_ptr<CameraCommand> CameraCommandProcessor::TakeCommand()
{
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return nullptr;
    }
    std::unique_ptr<CameraCommand> command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

void CameraCommandProcessor::Run()
{
    ThreadSignal& signal = worker_.Signal();
    while (signal.IsRunning()) {
        const Clock::time_point start = Clock::now();
        Camera* camera = camera_.load();
        if (!camera) {
            signal.SleepUntil(start + kIdleSleep);
            continue;
        }
        camera->ExpireLiveViewStartHold();
        if (std::unique_ptr<CameraCommand> command = TakeCommand()) {
            command->Execute();
            continue;
        }
        switch (camera->GetStatus()) {
        case kCameraStreaming:
            if (PauseRequested(*camera)) {
                Log("CameraCommandProcessor: pausing streaming for " + NameOf(*camera),
                    LogLevel::Info);
                camera->ChangeStatus(kCameraPaused);
                continue;
            }
            Stream(*camera, start);
            break;
        case kCameraPaused:
            if (!PauseRequested(*camera)) {
                Log("CameraCommandProcessor: unpausing streaming for " + NameOf(*camera),
                    LogLevel::Info);
                camera->ChangeStatus(kCameraStreaming);
                continue;
            }
            signal.SleepUntil(start + kIdleSleep);
            break;
        case kCameraBusy:
        case kCameraDisconnected:
            DownloadEvfCommand(camera).Execute();
            signal.SleepUntil(start + kPlaceholderSleep);
            break;
        default:
            signal.SleepUntil(start + kIdleSleep);
            break;
        }
    }
}

// One live-view frame. A frame that is not ready yet is asked for again every millisecond, but
// only within the frame period and only while no pause is asked for, so that an exclusive
// section never waits for a camera that keeps retrying. The turn is counted from the moment the
// frame came: the next download is asked for one period after it, when the camera has its next
// frame, instead of at a tick of the loop's own that drifts against the camera's clock and then
// retries for most of each period.
void CameraCommandProcessor::Stream(Camera& camera, Clock::time_point start)
{
    ThreadSignal& signal = worker_.Signal();
    const milliseconds period(1000 / std::max(camera.GetFps(), 1));
    Clock::time_point turnStart = start;
    while (signal.IsRunning()) {
        const Clock::time_point attempt = Clock::now();
        if (DownloadEvfCommand(&camera).Execute() == 0) {
            turnStart = attempt;
            LogFps(camera);
            break;
        }
        if (PauseRequested(camera) || Clock::now() + kRetrySleep >= start + period) {
            break;
        }
        signal.SleepUntil(Clock::now() + kRetrySleep);
    }
    signal.SleepUntil(turnStart + period);
}

void CameraCommandProcessor::LogFps(Camera& camera)
{
    if (const std::optional<int32_t> fps = fps_.Count()) {
        Log("CameraCommandProcessor::LogFps: " + NameOf(camera) + " fps: " + std::to_string(*fps),
            LogLevel::Info);
    }
}
