#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Which refusals of a data folder's root are told: one root's at most once a minute, however
// often it is refused and taken again meanwhile, the next line telling how many were not. A
// profile's owner who keeps swapping her folder between a folder and a link would otherwise
// have each swap logged.
class RefusedRootLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The clock is the steady clock; tests pass their own.
    explicit RefusedRootLog(Clock clock = std::chrono::steady_clock::now);

    // Whether this refusal of the root is told; when it is, notTold receives the number of the
    // root's refusals since its last told one that were not.
    bool Refused(const std::wstring& root, std::uint64_t& notTold);

    void Clear();

private:
    struct Told {
        std::chrono::steady_clock::time_point at;
        std::uint64_t notTold = 0;
    };

    const Clock clock_;
    std::map<std::wstring, Told> roots_;
};
