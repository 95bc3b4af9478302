#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace simcam {

// One line per packet: milliseconds since the start, camera, connection (cmd or evt), direction
// (in or out) and the packet's bytes in hex (the first 64 bytes and "..." for longer ones).
class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool open(const std::string& path);
    void packet(const std::string& camera, const char* connection, const char* direction,
        const std::uint8_t* bytes, std::size_t size);
    // A line of its own for what is not a packet (a fault played, a connection dropped).
    void note(const std::string& camera, const std::string& text);

private:
    void line(const std::string& text);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace simcam
