#pragma once

// Control commands reach running simulators through a directory: senders append one line per
// command to its file "commands"; every simulator process reads the file from the start, so a
// process started later sees the same cameras plugged, busy or resized as the others. Session
// locks live in its folder "sessions".

#include <cstdint>
#include <string>
#include <vector>

namespace camvexsim {

class ControlChannel {
public:
    // CAMVEX_SIM_CONTROL when set, else the scenario path (CAMVEX_SIM) followed by ".control";
    // empty when neither is set.
    static std::string DefaultDirectory();
    static std::string DirectoryFor(const std::string& scenarioPath);
    static std::string CommandFile(const std::string& directory);
    static std::string SessionDirectory(const std::string& directory);
    // Creates the directory and its session folder when missing.
    static bool Prepare(const std::string& directory, std::string& error);

    // Checks the command and appends it; false with the reason otherwise.
    static bool Send(const std::string& directory, const std::string& command, std::string& error);

    // Reads the commands appended since the last call.
    class Reader {
    public:
        explicit Reader(std::string directory);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        std::vector<std::string> Poll();

    private:
        std::string path_;
        int fd_ = -1;
        uint64_t offset_ = 0;
        std::string partial_;
        bool skipping_ = false;
    };
};

constexpr size_t kMaxControlLine = 4096;
constexpr char kCommandFileName[] = "commands";

}  // namespace camvexsim
