#pragma once

#include "platform/http/InternetSession.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Http {

// One HTTP/1.1 request on a connection of its own, as WinINet's request handle: send it, read
// the status and headers, then the body in pieces. Redirects are not followed; a chunked body is
// handed out decoded. Failures set Win32::GetLastError to a WinINet code.
class HttpRequest {
public:
    HttpRequest(const HttpConnection& connection, std::string verb, std::string objectName);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Connects, sends the request and reads the response up to its body.
    bool send();
    int statusCode() const { return status_; }
    // The Content-Length header as a number; false (kErrorHttpHeaderNotFound) when there is none,
    // it is no number, or the body is chunked, which the chunks frame instead.
    bool contentLength(uint64_t* length) const;
    // Up to size bytes of the body; *read 0 at its end.
    bool read(void* buffer, std::size_t size, std::size_t* read);

private:
    enum class Framing { Length, Chunked, UntilClose };

    bool connectSocket();
    bool sendAll(const std::string& text);
    bool fill(bool body);
    bool readLine(std::string* line, bool body);
    bool readHeaders();
    bool nextChunk();
    std::optional<std::string> header(const std::string& name) const;
    bool fail(uint32_t error);

    HttpConnection connection_;
    std::string verb_;
    std::string objectName_;
    int socket_ = -1;
    std::vector<char> pending_;
    std::size_t pendingStart_ = 0;
    bool peerClosed_ = false;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    Framing framing_ = Framing::UntilClose;
    uint64_t remaining_ = 0;
    bool bodyDone_ = false;
};

}  // namespace Http
