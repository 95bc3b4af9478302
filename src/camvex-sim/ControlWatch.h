#pragma once

// Tells when the control channel's command file changes, so that the SDK thread reads it then
// instead of looking every few milliseconds. Watches the control directory, since the file may be
// made after the watch starts, with inotify on a thread of its own.

#include <functional>
#include <string>
#include <thread>

namespace camvexsim {

class ControlWatch {
public:
    // Called on the watch's thread after the command file changed; `lost` once, last, when the
    // directory can no longer be watched (removed, moved, unmounted).
    using Notice = std::function<void(bool lost)>;

    // Watches from now on, so that nothing written after a read that follows is missed.
    explicit ControlWatch(const std::string& directory);
    ~ControlWatch();
    ControlWatch(const ControlWatch&) = delete;
    ControlWatch& operator=(const ControlWatch&) = delete;

    // False when the directory cannot be watched (with the reason); then nobody tells of changes.
    bool Watching(std::string& error) const;
    // Starts the thread that gives the notices; false when it cannot be made.
    bool Start(Notice notice);
    // Ends and joins the thread at once.
    void Stop();

private:
    void Run();

    int notify_ = -1;
    // Written by Stop to end the thread's wait.
    int wake_ = -1;
    std::string error_;
    Notice notice_;
    std::thread thread_;
};

}  // namespace camvexsim
