#include "camvex-sim/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace camvexsim {

Journal::Journal(const std::string& path) : pid_(static_cast<int>(getpid())) {
  if (!path.empty()) fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

void Journal::Write(nlohmann::json line) {
  if (fd_ < 0) return;
  line["pid"] = pid_;
  line["seq"] = sequence_.fetch_add(1) + 1;
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  // O_APPEND makes each write land whole at the end; a short write is retried for the rest.
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace camvexsim
