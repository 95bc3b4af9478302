// oxw-sc: installs, starts, stops and queries services under the service control manager stand-in
// of this OXW_ROOT, and plays the system's device-interface notifications.
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"
#include "platform/scm/ControlManager.h"
#include "platform/scm/ScmChannel.h"
#include "platform/scm/ServiceTypes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Controls services by sending lists of text fields over a socket to a manager process. start
// launches that manager when none answers, by running this same program with the command manager;
// the other commands do not launch one. Start and Stop do not take the manager's "ok" as the end
// of the work: WaitFor repeats Query until the wanted state shows or time runs out. install goes
// past the manager and runs the service's own program. environ is passed on to the processes
// spawned here and, by start, to the manager.
extern char** environ;

namespace {

constexpr char kDefaultService[] = "OxwService";
// Every service the installation runs; shutdown stops each that runs.
constexpr const char* kKnownServices[] = {"OxwService", "OxwPairingService"};
constexpr auto kPoll = std::chrono::milliseconds(10);
// Limit for one wait on a service. With a 10 ms pause between queries that is at most about 9000
// of them, and shutdown may spend it once per service.
constexpr auto kStateWait = std::chrono::seconds(90);
constexpr auto kManagerStartWait = std::chrono::seconds(30);

// state is what the manager reports for the service, and running is a separate flag for its
// process. The two can differ, so the waits below test both where the end of the process matters.
struct Status {
    uint32_t state = Scm::kServiceStopped;
    uint32_t win32ExitCode = 0;
    long pid = 0;
    bool running = false;
};

int Usage()
{
    std::fputs("usage:\n"
               "  oxw-sc --service SERVICE COMMAND ...\n"
               "                                the same for SERVICE (install runs SERVICE.exe)\n"
               "  oxw-sc install [PROGRAM]      run PROGRAM (default OxwService.exe) of the\n"
               "                                installation tree with the argument install\n"
               "  oxw-sc start [SERVICE]        start the service, wait for RUNNING or STOPPED\n"
               "  oxw-sc stop [SERVICE]         stop the service, wait until its process ended\n"
               "  oxw-sc query [SERVICE]        print STATE, WIN32_EXIT_CODE and PID\n"
               "  oxw-sc device-arrival [SERVICE]\n"
               "  oxw-sc device-removal [SERVICE]\n"
               "  oxw-sc shutdown               stop what runs and end the manager\n",
        stderr);
    return 2;
}

// One connection carries one request and is closed whether or not the send worked. nullopt means
// that no reply was obtained; a refusal is a reply too, so callers test it with Accepted.
std::optional<Scm::Fields> Ask(const Scm::Fields& request)
{
    const int socket = Scm::ConnectToManager();
    if (socket < 0) {
        return std::nullopt;
    }
    std::optional<Scm::Fields> reply;
    if (Scm::SendFields(socket, request)) {
        reply = Scm::ReceiveFields(socket);
    }
    close(socket);
    return reply;
}

// Prints the manager's error for a refused request; 1.
int Refused(const char* what, const std::optional<Scm::Fields>& reply)
{
    if (!reply) {
        std::fprintf(stderr, "oxw-sc: %s: the service control manager does not answer\n", what);
    } else if (reply->size() >= 2 && (*reply)[0] == "error") {
        // A reply of "error" and "5" to a start prints "start failed with 5".
        std::fprintf(stderr, "oxw-sc: %s failed with %s\n", what, (*reply)[1].c_str());
    } else {
        std::fprintf(stderr, "oxw-sc: %s: unexpected answer\n", what);
    }
    return 1;
}

// The order of the tests matters: the first field may be read only after the reply is known to
// exist and not to be empty.
bool Accepted(const std::optional<Scm::Fields>& reply)
{
    return reply && !reply->empty() && (*reply)[0] == "ok";
}

// A service the manager never ran (or no manager at all) reads as stopped, never started.
Status Query(const std::string& service)
{
    const std::optional<Scm::Fields> reply = Ask({"query", service});
    // A full answer has five fields: ok, state, exit code, process id and running flag. Anything
    // else is treated like no answer; 1077 is the Windows error ERROR_SERVICE_NEVER_STARTED.
    if (!Accepted(reply) || reply->size() != 5) {
        return {Scm::kServiceStopped, 1077, 0, false};
    }
    // The fields ok, 4, 0, 812, 1 become state 4, exit code 0, process 812 and running true.
    return {static_cast<uint32_t>(std::strtoul((*reply)[1].c_str(), nullptr, 10)),
        static_cast<uint32_t>(std::strtoul((*reply)[2].c_str(), nullptr, 10)),
        std::strtol((*reply)[3].c_str(), nullptr, 10), (*reply)[4] == "1"};
}

void Print(const Status& status)
{
    std::printf("STATE: %s\nWIN32_EXIT_CODE: %u\nPID: %ld\n", Scm::StateName(status.state),
        status.win32ExitCode, status.pid);
}

// Returns the very status that satisfied done, so callers print what they waited for, or nullopt
// at the deadline. The steady clock keeps changes of the system time out of the limit. If the
// manager goes away meanwhile, Query reports stopped and not running, which also ends a wait for a
// stop.
template <typename Done> std::optional<Status> WaitFor(const std::string& service, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + kStateWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const Status status = Query(service);
        if (done(status)) {
            return status;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
}

// Succeeds as soon as a manager accepts a connection, whichever process started it. The
// connections made here are only probes and are closed at once.
bool StartManager()
{
    if (const int socket = Scm::ConnectToManager(); socket >= 0) {
        close(socket);
        return true;
    }
    const std::string self = WideToUtf8(GetProgramPath());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The manager outlives this command. If it kept the caller's output pipe open, a script
    // reading that pipe to its end would hang.
    for (int descriptor : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(
            &actions, descriptor, "/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own takes the manager off the terminal, so Ctrl+C or closing the terminal
    // does not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("manager"), nullptr};
    pid_t pid = 0;
    const int result = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kManagerStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const int socket = Scm::ConnectToManager(); socket >= 0) {
            close(socket);
            return true;
        }
        // The manager stays our child only until it has set up; a second one that lost the race
        // for the name ends at once.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // The ended child has been reaped. With pid 0 later calls find no child to reap, and
            // the loop goes on probing, since the end of this child does not mean that no manager
            // answers.
            pid = 0;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

int Install(const std::vector<std::string>& arguments, const std::string& defaultProgram)
{
    const std::string program = arguments.empty() ? defaultProgram : arguments[0];
    // PROGRAM is taken relative to the installation folder under Program Files, not to the current
    // directory.
    const std::string path = WideToUtf8(JoinPath(GetKnownFolderPath(KnownFolder::ProgramFiles),
        L"\\Norva\\Oxa Webcam Utility Pro\\" + Utf8ToWide(program)));
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("install"), nullptr};
    pid_t pid = 0;
    // Without file actions the program inherits stdin, stdout and stderr, so its messages reach
    // the user.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "oxw-sc: cannot run %s\n", path.c_str());
        return 1;
    }
    int status = 0;
    // waitpid returns -1 when a signal interrupts it, and the wait is then repeated.
    while (waitpid(pid, &status, 0) < 0) { }
    // The program's own exit code is passed on; death by a signal counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Start(const std::string& service)
{
    if (!StartManager()) {
        std::fputs("oxw-sc: the service control manager cannot be started\n", stderr);
        return 1;
    }
    Scm::Fields request = {"start", service};
    // Each NAME=VALUE of the caller follows the service name as a field of its own. A manager
    // started earlier thus receives the environment of this call, not just the one it began with.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        request.emplace_back(*entry);
    }
    const std::optional<Scm::Fields> reply = Ask(request);
    if (!Accepted(reply)) {
        return Refused("start", reply);
    }
    // STOPPED ends the wait only when the process is gone as well; with the running flag still
    // set, polling goes on.
    const std::optional<Status> status = WaitFor(service, [](const Status& s) {
        return s.state == Scm::kServiceRunning || (s.state == Scm::kServiceStopped && !s.running);
    });
    if (!status) {
        std::fputs("oxw-sc: start: the service reported neither RUNNING nor STOPPED\n", stderr);
        return 1;
    }
    Print(*status);
    // A service that stopped again still has its status printed, so WIN32_EXIT_CODE can be read
    // although the command exits with 1.
    return status->state == Scm::kServiceRunning ? 0 : 1;
}

int Stop(const std::string& service)
{
    const std::optional<Scm::Fields> reply = Ask({"stop", service});
    if (!Accepted(reply)) {
        return Refused("stop", reply);
    }
    // Waits for the process as well as the state, so a successful stop means that the process has
    // ended.
    const std::optional<Status> status = WaitFor(
        service, [](const Status& s) { return s.state == Scm::kServiceStopped && !s.running; });
    if (!status) {
        std::fputs("oxw-sc: stop: the service did not stop\n", stderr);
        return 1;
    }
    Print(*status);
    return 0;
}

// The event number travels as decimal text. The manager's answer is the result; no service state
// is awaited.
int Device(const std::string& service, uint32_t event)
{
    const std::optional<Scm::Fields> reply = Ask({"device", service, std::to_string(event)});
    return Accepted(reply) ? 0 : Refused("device event", reply);
}

int Shutdown()
{
    // Services go first, because stopping them needs a manager that still answers. The replies are
    // ignored, so a service that will not stop delays the exit request by the wait limit but does
    // not prevent it. Without a manager Query reports nothing running and the command still
    // returns 0.
    for (const char* service : kKnownServices) {
        const Status status = Query(service);
        if (status.running) {
            Ask({"stop", service});
            WaitFor(service, [](const Status& s) { return !s.running; });
        }
    }
    Ask({"exit"});
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string defaultService = kDefaultService;
    int first = 1;
    // Moves the command from argv[1] to argv[3]: "--service NAME query" has argc 4, command query
    // and no further arguments.
    if (argc >= 3 && std::string(argv[1]) == "--service") {
        defaultService = argv[2];
        first = 3;
    }
    if (argc <= first) {
        return Usage();
    }
    const std::string command = argv[first];
    const std::vector<std::string> arguments(argv + first + 1, argv + argc);
    // For install the first argument is a program, not a service, which is why that branch uses
    // defaultService instead.
    const std::string service = arguments.empty() ? defaultService : arguments[0];
    // The command StartManager passes to the copy it spawns. Descriptors 0 to 2 already point to
    // /dev/null there, so closing starts at 3.
    if (command == "manager") {
        // A daemon: it holds none of its starter's descriptors or folders.
        close_range(3, ~0U, 0);
        if (chdir("/") != 0) {
            return 1;
        }
        return Scm::RunControlManager() ? 0 : 1;
    }
    if (command == "install") {
        return Install(arguments, defaultService + ".exe");
    }
    if (command == "start") {
        return Start(service);
    }
    if (command == "stop") {
        return Stop(service);
    }
    if (command == "query") {
        // Exits with 0 whatever the state; scripts have to read the STATE line.
        Print(Query(service));
        return 0;
    }
    if (command == "device-arrival") {
        return Device(service, Scm::kDeviceArrival);
    }
    if (command == "device-removal") {
        return Device(service, Scm::kDeviceRemoveComplete);
    }
    if (command == "shutdown") {
        return Shutdown();
    }
    return Usage();
}
