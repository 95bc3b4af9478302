#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Our stand-in for WinINet's internet and connection handles: who asks (the agent) and how long
// each step may take. Failures are reported as WinINet's error codes through Win32::GetLastError.
namespace Http {

inline constexpr uint32_t kErrorInternetTimeout = 12002;
inline constexpr uint32_t kErrorInternetNameNotResolved = 12007;
inline constexpr uint32_t kErrorInternetOperationCancelled = 12017;
inline constexpr uint32_t kErrorInternetCannotConnect = 12029;
inline constexpr uint32_t kErrorInternetConnectionAborted = 12030;
inline constexpr uint32_t kErrorInternetConnectionReset = 12031;
inline constexpr uint32_t kErrorHttpHeaderNotFound = 12150;
inline constexpr uint32_t kErrorHttpInvalidServerResponse = 12152;

enum class Access { Preconfigured, Direct, Proxy };

enum class Timeout { Connect, ControlReceive, ControlSend, DataSend, DataReceive };

class InternetSession {
public:
    // There is no proxy configuration on this platform: every access type connects directly.
    InternetSession(std::string agent, Access access);

    const std::string& agent() const { return agent_; }
    void setTimeout(Timeout which, uint32_t milliseconds);
    uint32_t connectTimeoutMs() const { return connectMs_; }
    // Headers are control data, the body is data; a wait on the socket uses the one in force.
    uint32_t receiveTimeoutMs(bool body) const { return body ? dataReceiveMs_ : controlReceiveMs_; }
    uint32_t sendTimeoutMs() const { return sendMs_; }

    // A bound on everything the session's requests do, however the peer paces its bytes: a wait
    // past it fails as a time-out.
    void setDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    // Asked between short waits: true ends the request at once (kErrorInternetOperationCancelled),
    // as closing the handle from another thread does.
    void setCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    const std::optional<std::chrono::steady_clock::time_point>& deadline() const
    {
        return deadline_;
    }
    bool cancelled() const { return cancelled_ && cancelled_(); }

private:
    std::string agent_;
    uint32_t connectMs_ = 60000;
    uint32_t controlReceiveMs_ = 60000;
    uint32_t dataReceiveMs_ = 60000;
    uint32_t sendMs_ = 60000;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::function<bool()> cancelled_;
};

// The server a request goes to; making one does not touch the network.
struct HttpConnection {
    const InternetSession* session = nullptr;
    std::string server;
    uint16_t port = 80;
};

}  // namespace Http
