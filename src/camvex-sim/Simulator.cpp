/*
 * Answers a camera SDK's calls from simulated cameras that a scenario file sets up and a control
 * channel changes while the program runs. A call first waits out a matching delay rule, then takes
 * the mutex, applies new control commands, checks its arguments and the fail rules, does its work
 * on a camera or an object, writes a journal line and hands events to the dispatcher. Cameras,
 * objects, rules and handles share that one mutex; it is let go during delays, JPEG encoding,
 * handler changes and the final stop. Whatever runs after such a gap checks the started state, and
 * where needed a generation number, before it touches cameras again. Startup must come first, and
 * nested startups are counted.
 */
#include "camvex-sim/Simulator.h"

#include "camvex-sim/LiveViewEncoder.h"
#include "camvex-sim/LiveViewSpoiler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace camvexsim {
namespace {

using nlohmann::json;

// The largest capacity NewMemoryStream accepts: 256 shifted by 20 bits is 268435456 bytes. The
// number is a limit on the request; creating a stream stores the capacity without allocating that
// much.
constexpr uint64_t kMaxStreamCapacity = 256ull << 20;
// A call that waits looks at the control channel this often, so that an unplug ends its wait.
constexpr auto kDelayPollPeriod = std::chrono::milliseconds(20);
// The SDK thread reads the control channel this often when nobody tells it of new commands.
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
// And this often when the watch does: a slow look in case a file system misses a change.
constexpr auto kWatchedPollPeriod = std::chrono::milliseconds(1000);

// An unset variable and one set to nothing give the same empty result, so Startup has one case to
// test. Building a std::string from a null pointer would be undefined behaviour.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Session lock files are named by a hash of model and serial, so that any text is safe.
std::string LockName(const CameraSpec& camera)
{
    // This is 64-bit FNV-1a: xor the byte in, then multiply by the prime, wrapping on overflow.
    // Processes must compute the same name to meet at the same lock file, so the constants, the
    // order of the two steps and the key's layout have to stay as they are.
    uint64_t hash = 14695981039346656037ull;
    // The newline keeps the two parts apart: without it, model "A1" with serial "2" and model "A"
    // with serial "12" would both hash "A12" and share a lock.
    const std::string key = camera.model + '\n' + camera.serial;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits, five characters of ".lock" and the terminating zero take 22 bytes, so
    // the name fits without being cut.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

uintptr_t Raw(CvxBaseRef handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

// Camera 0 gets handle 1, camera 1 gets handle 2, and so on. The shift keeps 0 free, which stands
// for no handle throughout this class.
uintptr_t StableHandle(int index)
{
    return static_cast<uintptr_t>(index) + 1;
}

// Names the set of calls a delay rule covers, as the key into delayClears_. Camera 0, operation
// "CvxReadProperty" and property 5 give "0 CvxReadProperty:5"; a rule for all cameras and no
// particular property gives "-1 CvxReadProperty:*".
std::string DelayKey(int camera, const std::string& operation, std::optional<uint32_t> property)
{
    return std::to_string(camera) + ' ' + operation + ':'
        + (property ? std::to_string(*property) : std::string("*"));
}

}  // namespace

Simulator& Simulator::Instance()
{
    // Never destroyed: calls may still arrive from threads that outlive static destruction.
    static Simulator* instance = new Simulator();
    return *instance;
}

// Needs the mutex, as do the other helpers that touch cameras or objects. The pointer stays good
// until Shutdown clears the cameras, so a caller that lets go of the mutex must check for that
// before using it again.
SimCamera* Simulator::CameraOf(CvxBaseRef handle) const
{
    const uintptr_t raw = Raw(handle);
    // A camera whose handle was retired or not yet handed out holds 0, so without this test a null
    // handle would match it.
    if (raw == 0)
        return nullptr;
    for (const auto& camera : cameras_) {
        if (camera->Handle() == raw)
            return camera.get();
    }
    return nullptr;
}

// Explains a failed lookup in the journal. For a retired handle it adds the reason to the
// arguments and returns the camera that once had it, so the line can name the camera although the
// call fails; for a number that was not retired it returns null.
const SimCamera* Simulator::NoteUnknownHandle(CvxBaseRef handle, json& args) const
{
    args["handle"] = Raw(handle);
    const auto retired = retired_.find(Raw(handle));
    if (retired == retired_.end())
        return nullptr;
    args["stale"] = retired->second.why;
    return cameras_[static_cast<size_t>(retired->second.camera)].get();
}

// Hands out the camera's current handle and counts one more reference. With stale handles on, a
// camera at 0 gets a fresh number, so a retired handle does not come back to life; otherwise it
// gets its fixed number again.
CvxBaseRef Simulator::TakeHandle(SimCamera& camera)
{
    if (camera.Handle() == 0) {
        camera.SetHandle(staleHandles_ ? nextCameraHandle_++ : StableHandle(camera.Index()));
        camera.SetHandleReferences(0);
    }
    camera.SetHandleReferences(camera.HandleReferences() + 1);
    return reinterpret_cast<CvxBaseRef>(camera.Handle());
}

void Simulator::RetireHandle(SimCamera& camera, const char* why)
{
    if (camera.Handle() == 0)
        return;
    // The old number has to be stored before the camera's handle is set to 0, or there would be
    // nothing left to look it up by.
    retired_[camera.Handle()] = {camera.Index(), why};
    camera.SetHandle(0);
    camera.SetHandleReferences(0);
}

// Returns null both for an unknown handle and for one of another type, so a camera list passed
// where a stream is expected ends as an invalid handle in the caller.
template <typename T> T* Simulator::ObjectOf(CvxBaseRef handle)
{
    const auto found = objects_.find(Raw(handle));
    if (found == objects_.end())
        return nullptr;
    return std::get_if<T>(&found->second);
}

CvxBaseRef Simulator::AddObject(Object object)
{
    // The counter goes up and Shutdown does not reset it, so the handle of a released object does
    // not come to name a newer object.
    const uintptr_t handle = nextHandle_++;
    objects_.emplace(handle, std::move(object));
    return reinterpret_cast<CvxBaseRef>(handle);
}

// Writes one journal line for a call. Null arguments become an empty object, so "args" is present
// in each line, while a null output leaves "out" away. Without a journal, before a startup or
// after the last shutdown, it does nothing.
void Simulator::Record(
    const char* call, const SimCamera* camera, json args, CvxError result, json out)
{
    if (!journal_)
        return;
    json line;
    line["call"] = call;
    if (camera != nullptr)
        line["camera"] = camera->Serial();
    line["args"] = args.is_null() ? json::object() : std::move(args);
    line["result"] = result;
    if (!out.is_null())
        line["out"] = std::move(out);
    journal_->Write(std::move(line));
}

// Moves the events to the dispatcher and leaves the list empty. While Startup applies the earlier
// commands there is no dispatcher yet, so those events are dropped here.
void Simulator::Post(Events& events)
{
    if (events_) {
        for (SimEvent& event : events)
            events_->Post(std::move(event));
    }
    events.clear();
}

CvxError Simulator::Startup()
{
    std::lock_guard lock(mutex_);
    if (Started()) {
        ++starts_;
        Record("CvxStartup", nullptr, {}, CVX_ERR_OK);
        return CVX_ERR_OK;
    }
    // The journal is opened before the scenario is read, so that a failed startup leaves a line
    // too. The failure path drops it again and leaves starts_ untouched, so a later call can try
    // afresh.
    journal_ = std::make_unique<Journal>(Env("CAMVEX_SIM_JOURNAL"));
    const std::string path = Env("CAMVEX_SIM");
    std::string error;
    std::optional<Scenario> scenario;
    std::string controlDirectory;
    if (path.empty()) {
        error = "CAMVEX_SIM names no scenario file";
    } else if ((scenario = Scenario::Load(path, error))) {
        controlDirectory = ControlChannel::DirectoryFor(path);
        if (!ControlChannel::Prepare(controlDirectory, error))
            scenario.reset();
    }
    if (!scenario) {
        std::fprintf(stderr, "camvex-sim: %s\n", error.c_str());
        Record("CvxStartup", nullptr, {{"scenario", path}}, CVX_ERR_INTERNAL_ERROR,
            {{"error", error}});
        journal_.reset();
        return CVX_ERR_INTERNAL_ERROR;
    }
    // Calls that let go of the mutex remember this number. A changed one tells them that the SDK
    // was shut down and started again meanwhile, which the started state alone would not show.
    ++generation_;
    clock_ = std::make_unique<SimClock>(scenario->manualClock);
    staleHandles_ = scenario->staleHandles;
    waitForCallbacks_ = scenario->waitForCallbacks;
    const std::string sessions = ControlChannel::SessionDirectory(controlDirectory);
    for (size_t i = 0; i < scenario->cameras.size(); ++i) {
        const std::string lockPath = sessions + "/" + LockName(scenario->cameras[i]);
        auto camera = std::make_unique<SimCamera>(
            static_cast<int>(i), std::move(scenario->cameras[i]), lockPath);
        for (const DelaySpec& delay : camera->Delays()) {
            AddDelayRule(camera->Index(),
                {camera->Index(), delay.operation, delay.property, delay.milliseconds,
                    delay.remaining});
        }
        // Stale handles are made when a camera list first hands the camera out.
        if (staleHandles_)
            camera->SetHandle(0);
        // A camera's place in cameras_ equals its index. Camera lists, retired handles and delays
        // store the index and look the camera up by it, so the order must not change while the SDK
        // runs.
        cameras_.push_back(std::move(camera));
    }
    control_ = std::make_unique<ControlChannel::Reader>(controlDirectory);
    // The watch starts before the first read, so that a command sent between them is noticed.
    auto watch = std::make_unique<ControlWatch>(controlDirectory);
    std::string watchError;
    const bool watching = watch->Watching(watchError);
    starts_ = 1;
    // Commands sent before this process started bring its cameras to the state the others see;
    // the events they caused had nobody to go to.
    PollControl();
    // The dispatcher's thread also polls the control channel, so commands take effect while the
    // program makes no calls. The slow period is chosen when the watch works so far; it is set
    // back to the fast one below if the watch cannot be started.
    events_ = std::make_shared<EventDispatcher>(
        *journal_, [this] { PollFromSdkThread(); }, watching ? kWatchedPollPeriod : kPollPeriod);
    events_->SetWaitForCallbacks(waitForCallbacks_);
    // The lambda holds its own shared pointer to the dispatcher, so a late notice from the watch
    // still finds it. When the watch reports a loss, polling goes back to every 20 ms instead of
    // relying on notices.
    const bool told = watching && watch->Start([events = events_](bool lost) {
        if (lost)
            events->SetPollPeriod(kPollPeriod);
        events->PollSoon();
    });
    if (told)
        watch_ = std::move(watch);
    else
        events_->SetPollPeriod(kPollPeriod);
    if (!watching) {
        std::fprintf(stderr, "camvex-sim: cannot watch %s (%s); looking every %d ms\n",
            controlDirectory.c_str(), watchError.c_str(), static_cast<int>(kPollPeriod.count()));
    }
    Record("CvxStartup", nullptr, {{"scenario", path}, {"control", controlDirectory}}, CVX_ERR_OK);
    return CVX_ERR_OK;
}

CvxError Simulator::Shutdown()
{
    std::unique_lock lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    if (starts_ > 1) {
        --starts_;
        Record("CvxShutdown", nullptr, {}, CVX_ERR_OK);
        return CVX_ERR_OK;
    }
    // Stopping the dispatcher from its own thread would mean waiting for the callback that is
    // making this call. A nested shutdown has returned above, so a callback may still undo a
    // startup that is not the last one. Here starts_ stays 1 and another thread can shut down
    // later.
    if (events_->OnDispatchThread()) {
        Record("CvxShutdown", nullptr, {}, CVX_ERR_INTERNAL_ERROR,
            {{"error", "called from a callback"}});
        return CVX_ERR_INTERNAL_ERROR;
    }
    // Must be set before the mutex is let go: calls that get the mutex next see a stopped SDK and
    // return instead of using what is being taken down.
    starts_ = 0;
    // Calls that wait for a delay end now.
    delayWake_.notify_all();
    const std::shared_ptr<EventDispatcher> events = std::move(events_);
    std::unique_ptr<ControlWatch> watch = std::move(watch_);
    lock.unlock();
    // The watch goes first because its callback calls into the dispatcher that is stopped next.
    watch.reset();
    // The SDK thread may be waiting for the mutex to poll; it finds the SDK stopped and ends.
    events->Stop();
    lock.lock();
    for (const auto& camera : cameras_)
        camera->EndSession();
    Record("CvxShutdown", nullptr, {}, CVX_ERR_OK);
    cameras_.clear();
    objects_.clear();
    failRules_.clear();
    delayRules_.clear();
    delayClears_.clear();
    retired_.clear();
    control_.reset();
    clock_.reset();
    journal_.reset();
    return CVX_ERR_OK;
}

// Needs the mutex and a started SDK. Commands are applied in the order they were read. Calls
// waiting in Delay are then woken at once, so that an unplug or a cleared hang does not have to
// wait for their next look.
void Simulator::PollControl()
{
    const std::vector<std::string> lines = control_->Poll();
    for (const std::string& line : lines)
        ApplyControl(line);
    if (!lines.empty())
        delayWake_.notify_all();
}

void Simulator::PollFromSdkThread()
{
    // The thread may have waited for the mutex while Shutdown ran. Without the check it could read
    // a control channel that is already gone.
    std::lock_guard lock(mutex_);
    if (Started())
        PollControl();
}

// Applies one command under the mutex. A line that cannot be parsed, an unknown camera or a
// refused value is not reported to the caller; it goes into the journal with its error. The events
// are posted after that line is written.
void Simulator::ApplyControl(const std::string& line)
{
    std::string error;
    Events events;
    CvxError result = CVX_ERR_OK;
    const auto command = ControlCommand::Parse(line, error);
    SimCamera* camera = nullptr;
    // The camera "*" leaves the pointer null, which the fail and delay commands store as -1, the
    // mark for all cameras. Advance and sdk commands concern no camera, so no lookup is made for
    // them.
    if (command && command->kind != ControlCommand::Kind::Advance
        && command->kind != ControlCommand::Kind::Sdk && command->camera != "*") {
        for (const auto& c : cameras_) {
            if (c->Matches(command->camera))
                camera = c.get();
        }
        if (camera == nullptr)
            error = "no camera " + command->camera;
    }
    if (!command || !error.empty()) {
        result = CVX_ERR_INVALID_PARAMETER;
    } else {
        switch (command->kind) {
        case ControlCommand::Kind::Plug:
            // A camera plugged in again is a new device to the SDK: its old handle is stale.
            if (!camera->Plugged() && staleHandles_)
                RetireHandle(*camera, "replugged");
            camera->Plug(events);
            break;
        case ControlCommand::Kind::Unplug:
            camera->Unplug(events);
            break;
        case ControlCommand::Kind::Set:
            result = camera->SetFromControl(
                command->property, command->value, clock_->NowNs(), events, error);
            break;
        case ControlCommand::Kind::State:
            camera->PostState(command->event, command->parameter, events);
            break;
        case ControlCommand::Kind::Busy:
            camera->SetBusy(command->on, events);
            break;
        case ControlCommand::Kind::Resize:
            camera->Resize(command->full, command->size);
            break;
        case ControlCommand::Kind::Fail:
            AddFailRule(camera != nullptr ? camera->Index() : -1, *command);
            break;
        case ControlCommand::Kind::Delay:
            AddDelayRule(camera != nullptr ? camera->Index() : -1,
                {camera != nullptr ? camera->Index() : -1, command->operation,
                    command->operationProperty, command->milliseconds, command->count});
            break;
        case ControlCommand::Kind::Spoil:
            camera->SetSpoil(command->spoil);
            break;
        case ControlCommand::Kind::Values:
            result = camera->SetValues(command->property, command->values, events, error);
            break;
        case ControlCommand::Kind::FirstFrame:
            camera->SetFirstFrameDelay(command->milliseconds);
            break;
        case ControlCommand::Kind::Sdk:
            if (command->option == "stale_handles") {
                // Switching this on leaves handles that are already out as they are, since
                // TakeHandle makes a number for a camera whose handle is 0. They turn stale at the
                // next replug or last release.
                staleHandles_ = command->on;
            } else {
                // Kept in the member as well because this command may come during Startup's first
                // poll, before there is a dispatcher; Startup passes the value on once it has made
                // one.
                waitForCallbacks_ = command->on;
                if (events_)
                    events_->SetWaitForCallbacks(waitForCallbacks_);
            }
            break;
        case ControlCommand::Kind::Advance:
            if (clock_->Manual()) {
                clock_->Advance(command->milliseconds);
            } else {
                error = "the scenario's clock is not manual";
                result = CVX_ERR_INVALID_PARAMETER;
            }
            break;
        }
    }
    if (journal_) {
        json record{{"control", line}, {"result", result}};
        if (!error.empty())
            record["error"] = error;
        journal_->Write(std::move(record));
    }
    Post(events);
}

// Replaces the rule with exactly the same camera, operation and property; a result of CVX_ERR_OK
// just removes it. A rule for all cameras and a rule for one camera count as different, so setting
// or clearing one leaves the other in place.
void Simulator::AddFailRule(int camera, const ControlCommand& command)
{
    std::erase_if(failRules_, [&](const FailRule& rule) {
        return rule.camera == camera && rule.operation == command.operation
            && rule.property == command.operationProperty;
    });
    if (command.result == CVX_ERR_OK)
        return;
    failRules_.push_back(
        {camera, command.operation, command.operationProperty, command.result, command.count});
}

// Like AddFailRule, but 0 milliseconds is what removes a rule. Scenario delays and control
// commands both come through here, so the later one for the same calls wins.
void Simulator::AddDelayRule(int camera, DelayRule rule)
{
    std::erase_if(delayRules_, [&](const DelayRule& r) {
        return r.camera == camera && r.operation == rule.operation && r.property == rule.property;
    });
    // A new rule for the same calls, or its removal, ends the hangs of the old one.
    ++delayClears_[DelayKey(camera, rule.operation, rule.property)];
    if (rule.milliseconds != 0)
        delayRules_.push_back(std::move(rule));
}

// Holds a call up before it starts. The caller must not hold the mutex, which is taken here and
// released while waiting; it has to lock again afterwards and check the SDK's state anew. The wait
// runs on real time, even when the scenario's clock is manual.
void Simulator::Delay(const char* operation, CvxBaseRef handle, std::optional<uint32_t> property)
{
    std::unique_lock lock(mutex_);
    if (!Started())
        return;
    PollControl();
    const SimCamera* camera = CameraOf(handle);
    // The first matching rule wins, in the order they were added. A rule without a property
    // matches any call of the operation, while one with a property skips calls that carry none.
    // Without a known camera, only rules for all cameras match.
    const auto rule = std::find_if(delayRules_.begin(), delayRules_.end(), [&](const DelayRule& r) {
        return r.operation == operation
            && (r.camera == -1 || (camera != nullptr && camera->Index() == r.camera))
            && (!r.property || r.property == property);
    });
    if (rule == delayRules_.end())
        return;
    // A copy, because the rule may be erased just below, or replaced by a command while the mutex
    // is free.
    const DelayRule taken = *rule;
    // A count of 2 goes to 1 with the first call and the second call erases the rule. A count that
    // starts at 0 is not lowered, so the rule stays until a command removes it. Counting happens
    // before the wait, so calls arriving meanwhile see the new count.
    if (rule->remaining > 0 && --rule->remaining == 0)
        delayRules_.erase(rule);
    const std::string key = DelayKey(taken.camera, taken.operation, taken.property);
    const uint64_t clears = delayClears_[key];
    const uint64_t generation = generation_;
    // The index is kept instead of the pointer, since a shutdown during the wait destroys the
    // cameras.
    const int index = camera != nullptr ? camera->Index() : -1;
    // Comparing the number of unplugs, not the plugged state, also catches a camera that was
    // unplugged and plugged in again between two looks.
    const uint64_t unplugs = camera != nullptr ? camera->Unplugs() : 0;
    const auto start = std::chrono::steady_clock::now();
    const char* ended = nullptr;
    while (ended == nullptr) {
        // The wait comes before the first test of the time, so a delay of 5 ms can last about 20
        // ms. One of 50 ms, with looks near 20, 40 and 60 ms, ends at about 60 unless a command
        // wakes it sooner.
        delayWake_.wait_for(lock, kDelayPollPeriod);
        // Has to come before the poll and the camera lookup: after a shutdown the control channel
        // and the cameras are gone, and after a restart the index may mean another camera.
        if (!Started() || generation_ != generation)
            return;
        PollControl();
        const auto waited = std::chrono::steady_clock::now() - start;
        if (index >= 0 && cameras_[static_cast<size_t>(index)]->Unplugs() != unplugs) {
            ended = "unplugged";
        } else if (taken.milliseconds == kHang) {
            // A hang has no time limit. It ends when AddDelayRule raises the counter for this key,
            // when the camera is unplugged, or when the SDK stops.
            if (delayClears_[key] != clears)
                ended = "cleared";
        } else if (waited >= std::chrono::milliseconds(taken.milliseconds)) {
            ended = "elapsed";
        }
    }
    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start)
                              .count();
    if (journal_) {
        json line{{"delay", operation}, {"ms", waitedMs}, {"ended", ended}};
        if (index >= 0)
            line["camera"] = cameras_[static_cast<size_t>(index)]->Serial();
        journal_->Write(std::move(line));
    }
}

// Finds the first fail rule that fits the call, uses up one of its counted failures and returns
// its result, or CVX_ERR_OK if none fits. Asking therefore changes state, so a call should ask
// once, after its cheaper argument checks.
CvxError Simulator::TakeFailure(
    std::string_view operation, const SimCamera* camera, std::optional<uint32_t> property)
{
    for (auto rule = failRules_.begin(); rule != failRules_.end(); ++rule) {
        if (rule->operation != operation)
            continue;
        if (rule->camera != -1 && (camera == nullptr || camera->Index() != rule->camera))
            continue;
        if (rule->property && rule->property != property)
            continue;
        // Read before the erase, which ends the life of the rule; returning right after it also
        // avoids going on with an invalid iterator.
        const CvxError result = rule->result;
        if (rule->remaining > 0 && --rule->remaining == 0)
            failRules_.erase(rule);
        return result;
    }
    return CVX_ERR_OK;
}

// The order decides which error wins. An unplugged camera fails without using up a fail rule, and
// a fail rule comes before the busy and session checks, so it works on a busy camera too. The bare
// test of the result relies on CVX_ERR_OK being zero.
CvxError Simulator::Gate(std::string_view operation, SimCamera* camera,
    std::optional<uint32_t> property, bool needsSession, bool busyBlocks)
{
    if (!camera->Plugged())
        return CVX_ERR_DEVICE_NOT_FOUND;
    if (const CvxError failure = TakeFailure(operation, camera, property))
        return failure;
    if (busyBlocks && camera->Busy())
        return CVX_ERR_DEVICE_BUSY;
    if (needsSession && !camera->SessionOpen())
        return CVX_ERR_SESSION_NOT_OPEN;
    return CVX_ERR_OK;
}

// Makes a snapshot of the cameras plugged in now, as indexes. No camera handle is created yet;
// that happens in ItemAt, which still hands out a camera that was unplugged after the list was
// made.
CvxError Simulator::ListCameras(CvxCameraListRef* list)
{
    Delay("CvxListCameras", nullptr, std::nullopt);
    std::lock_guard lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    CameraList cameras;
    CvxError result = CVX_ERR_OK;
    if (list == nullptr) {
        result = CVX_ERR_INVALID_POINTER;
    } else if (!(result = TakeFailure("CvxListCameras", nullptr, std::nullopt))) {
        for (const auto& camera : cameras_) {
            if (camera->Plugged())
                cameras.cameras.push_back(camera->Index());
        }
    }
    json out;
    if (result == CVX_ERR_OK) {
        // The count is taken before the list is moved into the object table, which leaves the
        // local one without its content.
        out = {{"count", cameras.cameras.size()}};
        *list = AddObject(std::move(cameras));
    }
    Record("CvxListCameras", nullptr, {}, result, out);
    return result;
}

// The common path of calls on a camera. A bad handle is reported before a missing pointer, and
// both before Gate, so neither uses up a fail rule. The work runs under the mutex and may add to
// the arguments for the journal; its output is recorded on success alone. Events are posted after
// the call's line is written.
template <typename Work>
CvxError Simulator::OnCamera(
    const CameraCall& call, CvxBaseRef handle, bool pointersGiven, json args, Work work)
{
    Delay(call.name, handle, call.property);
    std::lock_guard lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    SimCamera* camera = CameraOf(handle);
    const SimCamera* named = camera;
    CvxError result = CVX_ERR_OK;
    json out;
    Events events;
    if (camera == nullptr) {
        result = CVX_ERR_INVALID_HANDLE;
        named = NoteUnknownHandle(handle, args);
    } else if (!pointersGiven) {
        result = CVX_ERR_INVALID_POINTER;
    } else if (!(result
                   = Gate(call.name, camera, call.property, call.needsSession, call.busyBlocks))) {
        result = work(*camera, args, out, events);
    }
    Record(
        call.name, named, std::move(args), result, result == CVX_ERR_OK ? std::move(out) : json());
    Post(events);
    return result;
}

// The counterpart of OnCamera for lists, streams and images. It names no camera or property to the
// rules, so a delay or failure set for one camera or one property does not touch these calls.
template <typename T, typename Work>
CvxError Simulator::OnObject(
    const char* call, CvxBaseRef handle, bool pointersGiven, json args, Work work)
{
    Delay(call, nullptr, std::nullopt);
    std::lock_guard lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    T* object = ObjectOf<T>(handle);
    CvxError result = CVX_ERR_OK;
    json out;
    if (object == nullptr) {
        result = CVX_ERR_INVALID_HANDLE;
    } else if (!pointersGiven) {
        result = CVX_ERR_INVALID_POINTER;
    } else if (!(result = TakeFailure(call, nullptr, std::nullopt))) {
        result = work(*object, out);
    }
    Record(call, nullptr, std::move(args), result, result == CVX_ERR_OK ? std::move(out) : json());
    return result;
}

CvxError Simulator::CountItems(CvxBaseRef list, int32_t* count)
{
    return OnObject<CameraList>(
        "CvxCountItems", list, count != nullptr, {}, [&](CameraList& cameras, json& out) {
            *count = static_cast<int32_t>(cameras.cameras.size());
            out["count"] = *count;
            return CVX_ERR_OK;
        });
}

CvxError Simulator::ItemAt(CvxBaseRef list, int32_t index, CvxBaseRef* item)
{
    return OnObject<CameraList>("CvxItemAt", list, item != nullptr, {{"index", index}},
        [&](CameraList& cameras, json& out) {
            // In a list of two, 0 and 1 are valid, while -1 and 2 are refused. The sign is tested
            // first because the cast would turn -1 into a huge unsigned number.
            if (index < 0 || static_cast<size_t>(index) >= cameras.cameras.size()) {
                return CVX_ERR_INVALID_PARAMETER;
            }
            SimCamera& camera = *cameras_[cameras.cameras[index]];
            *item = TakeHandle(camera);
            // Each successful call has added a reference, so with stale handles two calls for the
            // same camera need two releases before its handle ends.
            out = {{"camera", camera.Serial()}, {"handle", Raw(*item)}};
            return CVX_ERR_OK;
        });
}

CvxError Simulator::ReadDeviceInfo(CvxCameraRef handle, CvxDeviceInfo* info)
{
    // Needs no session and is not blocked by a busy camera, so a program can identify a camera
    // before it opens it.
    return OnCamera({"CvxReadDeviceInfo", std::nullopt, false, false}, handle, info != nullptr, {},
        [&](SimCamera& camera, json&, json& out, Events&) {
            camera.ReadDeviceInfo(*info);
            out = {{"model", info->deviceDescription}, {"subtype", info->deviceSubType}};
            return CVX_ERR_OK;
        });
}

CvxError Simulator::BeginSession(CvxCameraRef handle)
{
    return OnCamera({"CvxBeginSession", std::nullopt, false, true}, handle, true, {},
        [](SimCamera& camera, json&, json&, Events&) { return camera.BeginSession(); });
}

CvxError Simulator::EndSession(CvxCameraRef handle)
{
    // Not blocked by busy, unlike BeginSession, so that a session can be closed while the camera
    // is busy.
    return OnCamera({"CvxEndSession", std::nullopt, true, false}, handle, true, {},
        [](SimCamera& camera, json&, json&, Events&) {
            camera.EndSession();
            return CVX_ERR_OK;
        });
}

CvxError Simulator::QueryPropertySize(CvxCameraRef handle, CvxPropertyID property,
    int32_t parameter, CvxDataType* type, uint32_t* size)
{
    return OnCamera({"CvxQueryPropertySize", property, true, true}, handle,
        type != nullptr && size != nullptr, {{"property", property}, {"parameter", parameter}},
        [&](SimCamera& camera, json&, json& out, Events&) {
            // Comes after Gate, so a call with a wrong parameter can still use up a fail rule.
            if (parameter != 0)
                return CVX_ERR_INVALID_PARAMETER;
            const CvxError result = camera.QueryPropertySize(property, *type, *size);
            if (result == CVX_ERR_OK)
                out = {{"type", *type}, {"size", *size}};
            return result;
        });
}

CvxError Simulator::ReadProperty(
    CvxCameraRef handle, CvxPropertyID property, int32_t parameter, uint32_t size, void* data)
{
    return OnCamera({"CvxReadProperty", property, true, true}, handle, data != nullptr,
        {{"property", property}, {"parameter", parameter}, {"size", size}},
        [&](SimCamera& camera, json&, json& out, Events&) {
            if (parameter != 0)
                return CVX_ERR_INVALID_PARAMETER;
            return camera.ReadProperty(property, size, data, out);
        });
}

CvxError Simulator::WriteProperty(
    CvxCameraRef handle, CvxPropertyID property, int32_t parameter, uint32_t size, const void* data)
{
    return OnCamera({"CvxWriteProperty", property, true, true}, handle, data != nullptr,
        {{"property", property}, {"parameter", parameter}, {"size", size}},
        [&](SimCamera& camera, json& args, json&, Events& events) {
            // The parameter goes on to the camera here, whereas the read calls refuse anything but
            // 0 themselves. The camera also gets the arguments, so it can add to the journal line,
            // and the clock's time for the change.
            return camera.WriteProperty(
                property, parameter, size, data, args, clock_->NowNs(), events);
        });
}

CvxError Simulator::ReadPropertyDescription(
    CvxCameraRef handle, CvxPropertyID property, CvxPropertyDesc* description)
{
    return OnCamera({"CvxReadPropertyDescription", property, true, true}, handle,
        description != nullptr, {{"property", property}},
        [&](SimCamera& camera, json&, json& out, Events&) {
            const CvxError result = camera.ReadPropertyDescription(property, *description);
            if (result == CVX_ERR_OK) {
                // Copies just the first numElements entries; what lies behind them in the array is
                // not part of the answer.
                out["values"] = std::vector<int32_t>(
                    description->propDesc, description->propDesc + description->numElements);
            }
            return result;
        });
}

CvxError Simulator::CameraCommand(
    CvxCameraRef handle, CvxCameraCommandID command, int32_t parameter)
{
    return OnCamera({"CvxCameraCommand", std::nullopt, true, true}, handle, true,
        {{"command", command}, {"parameter", parameter}},
        [&](SimCamera& camera, json&, json&, Events& events) {
            return camera.Command(command, parameter, events);
        });
}

// Creates an empty stream; FetchLiveViewImage fills it later. A size of 0 means no limit, and any
// other size caps the JPEG it may receive.
CvxError Simulator::NewMemoryStream(uint64_t size, CvxStreamRef* stream)
{
    Delay("CvxNewMemoryStream", nullptr, std::nullopt);
    std::lock_guard lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    CvxError result = CVX_ERR_OK;
    if (stream == nullptr) {
        result = CVX_ERR_INVALID_POINTER;
    } else if (size > kMaxStreamCapacity) {
        result = CVX_ERR_INVALID_PARAMETER;
    } else if (!(result = TakeFailure("CvxNewMemoryStream", nullptr, std::nullopt))) {
        auto created = std::make_shared<Stream>();
        created->capacity = size;
        *stream = AddObject(std::move(created));
    }
    Record("CvxNewMemoryStream", nullptr, {{"size", size}}, result);
    return result;
}

CvxError Simulator::NewLiveViewImage(CvxStreamRef stream, CvxLiveViewImageRef* image)
{
    // The image shares ownership of the stream, so it can still be filled after the program has
    // released the stream's own handle.
    return OnObject<std::shared_ptr<Stream>>("CvxNewLiveViewImage", stream, image != nullptr, {},
        [&](std::shared_ptr<Stream>& bound, json&) {
            *image = AddObject(LiveViewImage{bound});
            return CVX_ERR_OK;
        });
}

// Does not use OnCamera because it has to let go of the mutex in the middle. The frame is chosen
// under the mutex, encoded without it, and stored under it again after checking that SDK and
// camera are still the same.
CvxError Simulator::FetchLiveViewImage(CvxCameraRef handle, CvxLiveViewImageRef image)
{
    Delay("CvxFetchLiveViewImage", handle, std::nullopt);
    std::unique_lock lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    SimCamera* camera = CameraOf(handle);
    const LiveViewImage* target = ObjectOf<LiveViewImage>(image);
    CvxError result = CVX_ERR_OK;
    LiveViewFrame frame;
    json args;
    if (camera == nullptr) {
        result = CVX_ERR_INVALID_HANDLE;
        const SimCamera* named = NoteUnknownHandle(handle, args);
        Record("CvxFetchLiveViewImage", named, std::move(args), result);
        return result;
    }
    // The image is checked before Gate and the frame request, so a wrong handle uses up neither a
    // fail rule nor a frame.
    if (target == nullptr) {
        result = CVX_ERR_INVALID_HANDLE;
    } else if (!(result = Gate("CvxFetchLiveViewImage", camera, std::nullopt, true, true))) {
        result = camera->NextLiveViewFrame(clock_->NowNs(), frame);
    }
    if (result != CVX_ERR_OK) {
        Record("CvxFetchLiveViewImage", camera, {}, result);
        return result;
    }
    // The JPEG is made without the mutex, so that other cameras' calls go on meanwhile.
    const std::shared_ptr<Stream> stream = target->stream;
    // These values are read before unlocking, to be compared afterwards. The image object may be
    // released during the encoding, so target must not be used from then on; the shared pointer
    // keeps the stream alive instead.
    const uint64_t generation = generation_;
    const uint64_t unplugs = camera->Unplugs();
    const std::optional<SpoilKind> spoil = camera->SpoilFor(frame.code.frameNumber);
    lock.unlock();
    std::vector<uint8_t> jpeg;
    const bool encoded
        = spoil ? LiveViewSpoiler::Make(*spoil, frame, jpeg) : LiveViewEncoder::Encode(frame, jpeg);
    lock.lock();
    // Must precede any use of the camera pointer, since a shutdown destroys the cameras. This
    // return writes no journal line.
    if (!Started() || generation != generation_)
        return CVX_ERR_NOT_STARTED;
    if (camera->Unplugs() != unplugs) {
        // Unplugged while the frame was on its way: the download fails.
        Record("CvxFetchLiveViewImage", camera, {}, CVX_ERR_DEVICE_NOT_FOUND,
            {{"frame", frame.code.frameNumber}});
        return CVX_ERR_DEVICE_NOT_FOUND;
    }
    if (!encoded) {
        result = CVX_ERR_INTERNAL_ERROR;
    } else if (stream->capacity != 0 && jpeg.size() > stream->capacity) {
        // With a capacity of 1000, a JPEG of 1200 bytes is refused and the stream keeps its
        // earlier content; a capacity of 0 takes any size.
        result = CVX_ERR_INVALID_LENGTH;
    } else {
        stream->data = std::move(jpeg);
    }
    // Recorded on failure too, with 0 bytes, so that a lost frame can be found by its number. The
    // capture time is put on the steady clock, which lets other processes compare it with their
    // own times.
    json out{{"frame", frame.code.frameNumber}, {"captured_ns", clock_->SteadyNs(frame.capturedNs)},
        {"width", frame.size.width}, {"height", frame.size.height},
        {"bytes", result == CVX_ERR_OK ? stream->data.size() : 0}};
    if (spoil)
        out["spoiled"] = LiveViewSpoiler::KindName(*spoil);
    Record("CvxFetchLiveViewImage", camera, {}, result, std::move(out));
    return result;
}

CvxError Simulator::StreamData(CvxStreamRef stream, void** data)
{
    // Hands out a pointer into the stream's own buffer, not a copy. It is good until the next
    // successful fetch replaces the buffer or the stream's last owner is released. Before the
    // first fetch the call succeeds with a null pointer.
    return OnObject<std::shared_ptr<Stream>>(
        "CvxStreamData", stream, data != nullptr, {}, [&](std::shared_ptr<Stream>& found, json&) {
            *data = found->data.empty() ? nullptr : found->data.data();
            return CVX_ERR_OK;
        });
}

CvxError Simulator::StreamSize(CvxStreamRef stream, uint64_t* size)
{
    return OnObject<std::shared_ptr<Stream>>("CvxStreamSize", stream, size != nullptr, {},
        [&](std::shared_ptr<Stream>& found, json& out) {
            *size = found->data.size();
            out["size"] = *size;
            return CVX_ERR_OK;
        });
}

// One release call serves cameras and objects. With stable handles, releasing a camera succeeds
// and changes nothing. With stale ones, two references go to 1 on the first release, the second
// retires the handle, and a third fails as an invalid handle that the journal marks as "released".
CvxError Simulator::ReleaseObject(CvxBaseRef object)
{
    Delay("CvxReleaseObject", object, std::nullopt);
    std::lock_guard lock(mutex_);
    if (!Started())
        return CVX_ERR_NOT_STARTED;
    PollControl();
    SimCamera* camera = CameraOf(object);
    const SimCamera* named = camera;
    json args{{"handle", Raw(object)}};
    CvxError result = TakeFailure("CvxReleaseObject", camera, std::nullopt);
    if (result == CVX_ERR_OK && camera != nullptr) {
        // With stable handles cameras belong to the SDK until it shuts down; with stale ones the
        // last release ends the handle.
        if (staleHandles_ && camera->HandleReferences() <= 1) {
            RetireHandle(*camera, "released");
        } else if (staleHandles_) {
            camera->SetHandleReferences(camera->HandleReferences() - 1);
        }
    } else if (result == CVX_ERR_OK && objects_.erase(Raw(object)) == 0) {
        result = CVX_ERR_INVALID_HANDLE;
        named = NoteUnknownHandle(object, args);
    }
    Record("CvxReleaseObject", named, std::move(args), result);
    return result;
}

// Checks and journals the request under the mutex, then sets the handler on the dispatcher without
// it. Arrival handlers belong to no camera: they skip the handle and event checks and are stored
// under key 0.
CvxError Simulator::SetHandler(const char* call, EventKind kind, CvxBaseRef handle, uint32_t event,
    const EventHandler& handler)
{
    std::shared_ptr<EventDispatcher> events;
    uintptr_t key = 0;
    Delay(call, handle, std::nullopt);
    {
        std::lock_guard lock(mutex_);
        if (!Started())
            return CVX_ERR_NOT_STARTED;
        PollControl();
        const SimCamera* camera = kind == EventKind::Arrival ? nullptr : CameraOf(handle);
        const SimCamera* named = camera;
        // The camera's event kinds each have their own range of numbers. Clearing the low byte of
        // the event must give the "All" value of its kind, so a property event passed to the
        // object call is refused when its upper bits differ.
        const uint32_t family = kind == EventKind::Property ? kCvxPropertyEvent_All
            : kind == EventKind::Object                     ? kCvxObjectEvent_All
                                                            : kCvxStateEvent_All;
        CvxError result = CVX_ERR_OK;
        json args{{"handler",
                      handler.property != nullptr || handler.object != nullptr
                          || handler.state != nullptr || handler.arrival != nullptr},
            {"context", handler.context != nullptr}};
        if (kind != EventKind::Arrival && camera == nullptr) {
            result = CVX_ERR_INVALID_HANDLE;
            named = NoteUnknownHandle(handle, args);
        } else if (kind != EventKind::Arrival && (event & ~0xFFu) != family) {
            result = CVX_ERR_INVALID_PARAMETER;
        } else {
            // Handlers are set on unplugged and busy cameras too, so that a detach always works.
            result = TakeFailure(call, camera, std::nullopt);
        }
        if (kind != EventKind::Arrival)
            args["event"] = event;
        Record(call, named, std::move(args), result);
        if (result != CVX_ERR_OK)
            return result;
        // A shared copy keeps the dispatcher alive if another thread shuts the SDK down between
        // the unlock and the call below.
        events = events_;
        if (camera != nullptr)
            key = camera->Handle();
    }
    // Outside the mutex: a running callback may call into the SDK before it returns.
    events->SetHandler(kind, key, handler);
    return CVX_ERR_OK;
}

}  // namespace camvexsim
