/*
 * Listens on a Unix socket and turns command lines into changes of the shared FaultPlan, the
 * discovery side or direct calls on the cameras. One background thread accepts a client, reads its
 * line, splits it into words, passes them to run and sends the reply back before it takes the next
 * client. Faults are only armed here and are collected from the plan elsewhere, while events and
 * probes go out at once. stop must end the thread before the socket is closed, and the destructor
 * sees to that.
 */
#include "ControlServer.h"

#include "ControlNumber.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace simcam {

// Keeps references and a plain pointer, so the plan, the camera list and the discovery control
// must outlive this object.
ControlServer::ControlServer(FaultPlan& faults, std::vector<std::unique_ptr<SimCamera>>& cameras,
    DiscoveryControl* discovery)
    : faults_(faults)
    , cameras_(cameras)
    , discovery_(discovery)
{ }

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start(const std::string& path, std::string* error)
{
    // Bound under a name of its own and renamed into place once it listens, so that a client
    // that finds the path can connect at once.
    const std::string binding = path + ".binding";
    sockaddr_un address{};
    // The name with ".binding" is the longer of the two, so it is the one that must fit, with a
    // byte left for the terminating zero.
    if (binding.size() >= sizeof address.sun_path) {
        *error = "control path too long: " + path;
        return false;
    }
    address.sun_family = AF_UNIX;
    binding.copy(address.sun_path, binding.size());
    listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails on a path that exists, so a socket file left by an earlier run is removed first.
    unlink(binding.c_str());
    // rename comes last because it makes the socket visible to clients, and it replaces an old
    // file at the path. After a failure listening_ goes back to -1, which makes stop do nothing.
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listening_, 8) != 0 || rename(binding.c_str(), path.c_str()) != 0) {
        *error = "cannot listen on " + path;
        unlink(binding.c_str());
        close(listening_);
        listening_ = -1;
        return false;
    }
    path_ = path;
    thread_ = std::thread([this] { serveLoop(); });
    return true;
}

// The flag is set before the shutdown, so that the loop finds it when poll wakes. The descriptor
// is closed only after the join, since the thread uses it until then. A server that never started,
// or was stopped already, returns at once.
void ControlServer::stop()
{
    if (listening_ < 0) {
        return;
    }
    stopping_ = true;
    shutdown(listening_, SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
    close(listening_);
    unlink(path_.c_str());
    listening_ = -1;
}

void ControlServer::serveLoop()
{
    while (!stopping_) {
        pollfd wanted{listening_, POLLIN, 0};
        // The 200 ms limit makes the loop look at stopping_ regularly even when no client
        // connects.
        if (poll(&wanted, 1, 200) <= 0) {
            continue;
        }
        const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::string line;
        char c = 0;
        // A line ends at its newline, at the end of the connection or at 4096 bytes, whichever
        // comes first, and what has arrived by then is run as the command.
        while (line.size() < 4096 && recv(client, &c, 1, 0) == 1 && c != '\n') {
            line.push_back(c);
        }
        std::istringstream words(line);
        std::vector<std::string> split;
        for (std::string word; words >> word;) {
            split.push_back(word);
        }
        const std::string reply = run(split) + "\n";
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
    }
}

std::string ControlServer::run(const std::vector<std::string>& words)
{
    if (words.empty()) {
        return "error: empty command";
    }
    const std::string& command = words[0];
    // Discovery goes first because its arguments may be plain words such as "off", which the
    // number parsing below would refuse. An empty reply means that the command is not one of its
    // own.
    if (discovery_ != nullptr) {
        const std::string reply = discovery_->run(words);
        if (!reply.empty()) {
            return reply;
        }
    }
    std::vector<std::uint64_t> values;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::uint64_t value = 0;
        // The argument of malformed is a word, so it skips the parsing and counts as 0 in values;
        // its branch below reads words instead.
        if (command != "malformed" && !ParseControlNumber(words[i], &value)) {
            return "error: not a number: " + words[i];
        }
        values.push_back(value);
    }
    // The count is checked before values is indexed, and numbers a fault does not take are armed
    // as 0. "delay 0x1001 500" arms Delay for operation 0x1001 with 500 and 0.
    const auto operationFault = [&](FaultPlan::Kind kind, std::size_t needed) -> std::string {
        if (values.size() != needed) {
            return "error: " + command + " needs " + std::to_string(needed) + " numbers";
        }
        faults_.armOperation({kind, static_cast<std::uint16_t>(values[0]),
            needed > 1 ? values[1] : 0, static_cast<std::uint16_t>(needed > 2 ? values[2] : 0)});
        return "ok";
    };
    // A known command with the wrong number of arguments matches no branch, so "init-fail 3" ends
    // in the unknown command reply.
    if (command == "init-fail" && values.empty()) {
        faults_.armInitFail();
        return "ok";
    }
    if (command == "ack-version" && values.size() == 1) {
        faults_.setAckVersion(static_cast<std::uint32_t>(values[0]));
        return "ok";
    }
    // The operation faults: their command, kind and how many numbers they take (OP first).
    static const struct {
        const char* name;
        FaultPlan::Kind kind;
        std::size_t needed;
    } operationFaults[] = {{"busy", FaultPlan::Kind::Busy, 1}, {"drop", FaultPlan::Kind::Drop, 2},
        {"delay", FaultPlan::Kind::Delay, 2},
        {"cancel-mid-data", FaultPlan::Kind::CancelMidData, 2},
        {"unknown-size", FaultPlan::Kind::UnknownSize, 1},
        {"one-packet", FaultPlan::Kind::OnePacket, 1},
        {"answer-mid-data", FaultPlan::Kind::AnswerMidData, 3},
        {"overrun", FaultPlan::Kind::Overrun, 2},
        {"double-response", FaultPlan::Kind::DoubleResponse, 1},
        {"no-response", FaultPlan::Kind::NoResponse, 1},
        {"unasked-data", FaultPlan::Kind::UnaskedData, 2},
        {"slow-data", FaultPlan::Kind::SlowData, 2}};
    for (const auto& fault : operationFaults) {
        if (command == fault.name) {
            return operationFault(fault.kind, fault.needed);
        }
    }
    if (command == "malformed" && words.size() == 2) {
        static const std::pair<const char*, FaultPlan::Malformed> kinds[]
            = {{"zero", FaultPlan::Malformed::Zero}, {"short", FaultPlan::Malformed::Short},
                {"huge", FaultPlan::Malformed::Huge}, {"bad-type", FaultPlan::Malformed::BadType}};
        for (const auto& [name, kind] : kinds) {
            if (words[1] == name) {
                faults_.armMalformed(kind);
                return "ok";
            }
        }
        return "error: malformed zero|short|huge|bad-type";
    }
    if (command == "split" && values.empty()) {
        faults_.setSplit(true);
        return "ok";
    }
    // The first number is the event code and the rest are its parameters: "event 0x4002 7" sends
    // code 0x4002 with the single parameter 7.
    if (command == "event" && !values.empty()) {
        std::vector<std::uint32_t> parameters;
        for (std::size_t i = 1; i < values.size(); ++i) {
            parameters.push_back(static_cast<std::uint32_t>(values[i]));
        }
        int reached = 0;
        for (const auto& camera : cameras_) {
            reached += camera->sendEvent(static_cast<std::uint16_t>(values[0]), parameters);
        }
        // The results of all cameras are added up, so one camera that was reached is enough for
        // "ok".
        return reached > 0 ? "ok" : "error: no session has an event connection";
    }
    if (command == "probe" && values.empty()) {
        int reached = 0;
        for (const auto& camera : cameras_) {
            reached += camera->sendProbe();
        }
        return reached > 0 ? "ok" : "error: no session takes probes";
    }
    return "error: unknown command: " + command;
}

}  // namespace simcam
