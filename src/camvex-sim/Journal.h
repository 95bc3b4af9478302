#pragma once

// The record of every SDK call for tests: one JSON object per line, appended with a single write
// so that lines of several threads and processes never mix.

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace camvexsim {

class Journal {
 public:
  // An empty path keeps no journal.
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  bool Enabled() const { return fd_ >= 0; }
  // Adds "pid" and "seq" to the line and appends it.
  void Write(nlohmann::json line);

 private:
  int fd_ = -1;
  int pid_ = 0;
  std::atomic<uint64_t> sequence_{0};
};

}  // namespace camvexsim
