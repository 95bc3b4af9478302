/*
 * Writes a timestamped text log, one entry per packet or remark, for connections that may run on
 * different threads. packet() and note() do nothing while no file is open, so a run without a
 * journal needs no checks in its callers; both end in line(), which takes the lock and writes.
 */
#include "Journal.h"

#include "WireBytes.h"

namespace simcam {

namespace {
// Longer packets are cut here and marked, so a 65548-byte data packet still gives one short line.
constexpr std::size_t kHexBytes = 64;
}

Journal::~Journal()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool Journal::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void Journal::packet(const std::string& camera, const char* connection, const char* direction,
    const std::uint8_t* bytes, std::size_t size)
{
    if (file_ == nullptr) {
        return;
    }
    std::string text = camera + " " + connection + " " + direction + " "
        + toHex(bytes, size < kHexBytes ? size : kHexBytes);
    if (size > kHexBytes) {
        text += "...";
    }
    line(text);
}

void Journal::note(const std::string& camera, const std::string& text)
{
    if (file_ != nullptr) {
        line(camera + " - note " + text);
    }
}

void Journal::line(const std::string& text)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_)
                        .count();
    std::lock_guard lock(mutex_);
    // The flush after each line, still under the lock, keeps the journal complete up to the last
    // packet even if the process dies.
    std::fprintf(file_, "%lld %s\n", static_cast<long long>(ms), text.c_str());
    std::fflush(file_);
}

}  // namespace simcam
