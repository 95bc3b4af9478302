#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A simcam process in a network namespace of its own, made by tests/lib.sh camera_netns, for
// tests that run as a control point on this side of the bridge. Needs the private namespaces of
// an isolated test.
class SimcamInNetns {
public:
    static constexpr const char* kHost = "10.77.0.1";

    // name: the namespace; address: the camera's; options: after "--camera ADDR".
    SimcamInNetns(std::string name, std::string address, std::string options,
        std::vector<std::string> extra = {})
        : name_(std::move(name))
        , address_(std::move(address))
        , control_(scratch(".sock"))
        , journal_(scratch(".journal"))
    {
        const std::string setup = std::string("source '") + CAMERA_LIB_SH + "' && camera_netns '"
            + name_ + "' " + kHost + " '" + address_ + "'";
        ok_ = std::system(("bash -c \"" + setup + "\"").c_str()) == 0;
        if (!ok_) {
            return;
        }
        ::unlink(control_.c_str());
        std::vector<std::string> words = {"ip", "netns", "exec", name_, SIMCAM_BIN, "--camera",
            address_ + options, "--control", control_, "--journal", journal_};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        ok_ = ::posix_spawnp(&pid_, "ip", nullptr, nullptr, argv.data(), environ) == 0;
        for (int i = 0; ok_ && i < 500 && ::access(control_.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimcamInNetns()
    {
        stop();
        ::unlink(journal_.c_str());
    }
    SimcamInNetns(const SimcamInNetns&) = delete;
    SimcamInNetns& operator=(const SimcamInNetns&) = delete;

    bool ok() const { return ok_ && ::access(control_.c_str(), F_OK) == 0; }
    const std::string& address() const { return address_; }

    // Ends simcam (it says bye-bye first).
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // One simcam-ctl command; its reply line.
    std::string control(const std::string& command) const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        control_.copy(address.sun_path, sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            return "error: no control socket";
        }
        const std::string line = command + "\n";
        ::send(socket, line.data(), line.size(), MSG_NOSIGNAL);
        std::string reply;
        char c = 0;
        while (::recv(socket, &c, 1, 0) == 1 && c != '\n') {
            reply.push_back(c);
        }
        ::close(socket);
        return reply;
    }

    std::string journal() const
    {
        std::ifstream file(journal_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    // /tmp is shared by the tests that run at the same time.
    std::string scratch(const char* suffix) const
    {
        return "/tmp/simcam-" + std::to_string(::getpid()) + "-" + name_ + suffix;
    }

    std::string name_;
    std::string address_;
    std::string control_;
    std::string journal_;
    bool ok_ = false;
    pid_t pid_ = -1;
};
