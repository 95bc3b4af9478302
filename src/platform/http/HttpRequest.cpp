/*
 * Carries out one HTTP/1.1 request over a non-blocking IPv4 socket and hands out the body piece by
 * piece. send() connects, writes the request, parses the headers and decides how the body is
 * delimited: by chunks, by a length or by the peer's close. read() then follows that framing.
 * Received bytes gather in pending_, with pendingStart_ marking the first unread one, so body
 * bytes that arrive along with the headers are not lost. Waits share the session's time-outs,
 * deadline and cancel, and failures leave a WinINet or Win32 error code behind.
 */
#include "platform/http/HttpRequest.h"

#include "platform/Win32Error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Http {

namespace {

// A status line and its headers beyond this are no HTTP server's answer.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Tested when no line end has been found and before reading more, so a line can exceed this by up
// to one read block.
constexpr std::size_t kMaxLineBytes = 8 * 1024;
constexpr std::size_t kReadBlock = 4096;

std::string Lower(std::string text)
{
    // The character goes in as unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces and tabs at both ends; text of nothing else becomes empty, which the number
// parsers refuse.
std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Digits only, without overflow.
bool DecimalNumber(const std::string& text, uint64_t* value)
{
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits; twenty could
    // overflow.
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = number;
    return true;
}

// Accepts either case, without sign or prefix. Fifteen digits are 60 bits, so the value cannot
// overflow: "1a" gives 1 x 16 + 10 = 26.
bool HexNumber(const std::string& text, uint64_t* value)
{
    if (text.empty() || text.size() > 15) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                                  ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                                  ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) {
            return false;
        }
        number = number * 16 + static_cast<uint64_t>(digit);
    }
    *value = number;
    return true;
}

// How often a wait looks at the session's cancel.
constexpr int64_t kCancelLookMs = 100;

// Waits for the socket within the step's time-out, the session's deadline and its cancel; sets
// the WinINet error when it gives up.
bool WaitFor(const InternetSession& session, int socket, short events, uint32_t timeoutMs)
{
    pollfd wanted{socket, events, 0};
    // A steady clock keeps changes of the system time out of the wait. The session's deadline can
    // shorten the step's time-out but not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (session.deadline()) {
        deadline = std::min(deadline, *session.deadline());
    }
    for (;;) {
        if (session.cancelled()) {
            Win32::SetLastError(kErrorInternetOperationCancelled);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        // Waiting in slices lets a cancel be seen within about 100 ms. A time-out of 250 ms polls
        // for about 100, 100 and 50 ms; time already past becomes a poll of 0, which still notices
        // a socket that is ready.
        const int ready
            = ::poll(&wanted, 1, static_cast<int>(std::clamp<int64_t>(left, 0, kCancelLookMs)));
        // An error or hang-up on the socket also counts as ready; the caller's next socket call
        // reports it.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            Win32::SetLastError(kErrorInternetTimeout);
            return false;
        }
        if (ready == 0 && left <= 0) {
            Win32::SetLastError(kErrorInternetTimeout);
            return false;
        }
    }
}

}  // namespace

HttpRequest::HttpRequest(const HttpConnection& connection, std::string verb, std::string objectName)
    : connection_(connection)
    , verb_(std::move(verb))
    , objectName_(std::move(objectName))
{ }

HttpRequest::~HttpRequest()
{
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

// Returns false so that a caller can record the error and leave in one statement.
bool HttpRequest::fail(uint32_t error)
{
    Win32::SetLastError(error);
    return false;
}

// Resolves the name, takes the first IPv4 address and connects without blocking, so that WaitFor
// can apply the connect time-out and the cancel.
bool HttpRequest::connectSocket()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (connection_.server.empty()
        || ::getaddrinfo(connection_.server.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return fail(kErrorInternetNameNotResolved);
    }
    // Copied because freeaddrinfo releases the list the address lives in. The AF_INET hint makes
    // the cast to sockaddr_in valid.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    address.sin_port = htons(connection_.port);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        return fail(kErrorInternetCannotConnect);
    }
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return fail(kErrorInternetCannotConnect);
    }
    if (!WaitFor(*connection_.session, socket_, POLLOUT, connection_.session->connectTimeoutMs())) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A writable socket means that the attempt has ended, not that it succeeded; SO_ERROR holds
    // the outcome.
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return fail(kErrorInternetCannotConnect);
    }
    return true;
}

bool HttpRequest::sendAll(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        if (!WaitFor(
                *connection_.session, socket_, POLLOUT, connection_.session->sendTimeoutMs())) {
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t written
            = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return fail(kErrorInternetConnectionReset);
        }
        // The kernel may take part of the text, so the loop goes on from there. An interrupted or
        // would-block call adds nothing and waits again.
        sent += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return true;
}

// Appends what the peer sends next; false at a time-out or failure. A closed peer sets
// peerClosed_ and succeeds.
bool HttpRequest::fill(bool body)
{
    // Bytes already handed out are dropped before more are added, so the buffer does not grow with
    // the whole body. This moves the data, so iterators into pending_ do not survive a call.
    if (pendingStart_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingStart_));
        pendingStart_ = 0;
    }
    for (;;) {
        if (!WaitFor(*connection_.session, socket_, POLLIN,
                connection_.session->receiveTimeoutMs(body))) {
            return false;
        }
        char block[kReadBlock];
        const ssize_t got = ::recv(socket_, block, sizeof block, 0);
        if (got > 0) {
            pending_.insert(pending_.end(), block, block + got);
            return true;
        }
        if (got == 0) {
            peerClosed_ = true;
            return true;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return fail(kErrorInternetConnectionReset);
        }
    }
}

// Takes one line from pending_, without its line end, and reads more until there is one. A bare
// "\n" is accepted as well as "\r\n". The body flag selects the receive time-out.
bool HttpRequest::readLine(std::string* line, bool body)
{
    for (;;) {
        // Worked out anew on each turn, because fill() shifts and may reallocate the buffer.
        const auto begin = pending_.begin() + static_cast<long>(pendingStart_);
        const auto end = std::find(begin, pending_.end(), '\n');
        if (end != pending_.end()) {
            line->assign(begin, end);
            if (!line->empty() && line->back() == '\r') {
                line->pop_back();
            }
            pendingStart_ = static_cast<std::size_t>(end - pending_.begin()) + 1;
            return true;
        }
        // A peer that closed in the middle of a line cannot complete it, so the part received is
        // not returned as a line.
        if (pending_.size() - pendingStart_ > kMaxLineBytes || peerClosed_) {
            return fail(kErrorHttpInvalidServerResponse);
        }
        if (!fill(body)) {
            return false;
        }
    }
}

bool HttpRequest::readHeaders()
{
    // Runs on across interim answers, so a stream of them cannot go on without end. The 2 added
    // for each line stands for its line end.
    std::size_t total = 0;
    for (;;) {
        std::string line;
        if (!readLine(&line, false)) {
            return false;
        }
        total += line.size() + 2;
        if (total > kMaxHeaderBytes) {
            return fail(kErrorHttpInvalidServerResponse);
        }
        // A status_ of 0 means that the status line is still to come.
        if (status_ == 0) {
            // "HTTP/1.x NNN reason"
            if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ') {
                return fail(kErrorHttpInvalidServerResponse);
            }
            uint64_t code = 0;
            // In "HTTP/1.1 200" the code is the three characters from index 9, which is why 12 is
            // the shortest line accepted.
            if (!DecimalNumber(line.substr(9, 3), &code) || code < 100) {
                return fail(kErrorHttpInvalidServerResponse);
            }
            status_ = static_cast<int>(code);
            continue;
        }
        if (line.empty()) {
            if (status_ >= 100 && status_ < 200) {
                // An interim answer; the real one follows.
                status_ = 0;
                // Without this, the interim answer's headers would mix with those of the real one.
                headers_.clear();
                continue;
            }
            return true;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            return fail(kErrorHttpInvalidServerResponse);
        }
        // Names are stored in lower case because header() compares exactly; values keep their
        // case.
        headers_.emplace_back(Lower(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

// Pass the name in lower case. When a header is repeated, the first one wins.
std::optional<std::string> HttpRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Call it before read(). It returns once the headers are in; the body is still to be read.
bool HttpRequest::send()
{
    if (connection_.session == nullptr) {
        return fail(Win32::kErrorInvalidHandle);
    }
    if (!connectSocket()) {
        return false;
    }
    const std::string request = verb_ + " " + (objectName_.empty() ? "/" : objectName_)
        + " HTTP/1.1\r\nHost: " + connection_.server + ":" + std::to_string(connection_.port)
        + "\r\nUser-Agent: " + connection_.session->agent()
        + "\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    if (!sendAll(request) || !readHeaders()) {
        return false;
    }
    const std::optional<std::string> encoding = header("transfer-encoding");
    uint64_t length = 0;
    // These answers have no body even if a header announces a length, so waiting for one would end
    // in a time-out or an abort.
    if (verb_ == "HEAD" || status_ == 204 || status_ == 304) {
        bodyDone_ = true;
    } else if (encoding && Lower(*encoding).find("chunked") != std::string::npos) {
        framing_ = Framing::Chunked;
        remaining_ = 0;
    } else if (contentLength(&length)) {
        framing_ = Framing::Length;
        remaining_ = length;
        // With a length of 0, read() must report the end at once instead of waiting for bytes that
        // will not come.
        bodyDone_ = length == 0;
    } else {
        framing_ = Framing::UntilClose;
    }
    // contentLength() leaves a header-not-found error when it finds no usable length, though the
    // request itself has succeeded.
    Win32::SetLastError(Win32::kNoError);
    return true;
}

bool HttpRequest::contentLength(uint64_t* length) const
{
    // A chunked body's length is what its chunks say, whatever a Content-Length beside them
    // claims (RFC 7230, 3.3.3): a caller that sized a buffer by it would be handed more.
    const std::optional<std::string> value = header("content-length");
    if (framing_ == Framing::Chunked || !value || !DecimalNumber(*value, length)) {
        Win32::SetLastError(kErrorHttpHeaderNotFound);
        return false;
    }
    return true;
}

// Reads the next chunk's size line (and the end of the previous chunk); 0 ends the body.
bool HttpRequest::nextChunk()
{
    // For "5\r\nhello\r\n0\r\n\r\n" the first call reads "5". Once "hello" is consumed, the next
    // call meets the empty rest of that line, skips it and reads "0", then the empty line that
    // ends the body.
    std::string line;
    if (!readLine(&line, true)) {
        return false;
    }
    if (line.empty() && !bodyDone_) {
        // The line end after the previous chunk's data.
        if (!readLine(&line, true)) {
            return false;
        }
    }
    // What follows a semicolon is a chunk extension and is ignored; without one, find gives npos
    // and the whole line is taken.
    const std::string size = Trim(line.substr(0, line.find(';')));
    if (!HexNumber(size, &remaining_)) {
        return fail(kErrorHttpInvalidServerResponse);
    }
    if (remaining_ == 0) {
        // Trailers up to the empty line end the body; a peer that closes instead is also done.
        for (;;) {
            if (!readLine(&line, true)) {
                break;
            }
            if (line.empty()) {
                break;
            }
        }
        bodyDone_ = true;
    }
    return true;
}

// Copies at most one buffered piece, so it may give fewer bytes than asked for; callers repeat
// until it succeeds with *read at 0, the end of the body. A size of 0 gives the same result
// without reading.
bool HttpRequest::read(void* buffer, std::size_t size, std::size_t* read)
{
    *read = 0;
    if (socket_ < 0) {
        return fail(Win32::kErrorInvalidHandle);
    }
    if (bodyDone_ || size == 0) {
        return true;
    }
    if (framing_ == Framing::Chunked && remaining_ == 0) {
        if (!nextChunk()) {
            return false;
        }
        if (bodyDone_) {
            return true;
        }
    }
    // The socket is touched when the buffer is empty, so data already received is handed out
    // without waiting.
    if (pending_.size() == pendingStart_) {
        if (!fill(true)) {
            return false;
        }
        if (peerClosed_ && pending_.size() == pendingStart_) {
            // The close is the normal end when nothing else marks it. With a length or chunks,
            // bytes are still owed, so the body was cut short.
            if (framing_ == Framing::UntilClose) {
                bodyDone_ = true;
                return true;
            }
            return fail(kErrorInternetConnectionAborted);
        }
    }
    std::size_t take = std::min(size, pending_.size() - pendingStart_);
    if (framing_ != Framing::UntilClose) {
        // Keeps the copy inside the current chunk or length: asked for 1000 with 4096 buffered and
        // 300 remaining, it takes 300 and leaves the rest in pending_, where a chunked body has
        // its next size line.
        take = static_cast<std::size_t>(std::min<uint64_t>(take, remaining_));
        remaining_ -= take;
        // A chunked body is not done at 0 here, as another chunk may follow; nextChunk() decides
        // that.
        if (framing_ == Framing::Length && remaining_ == 0) {
            bodyDone_ = true;
        }
    }
    std::memcpy(buffer, pending_.data() + pendingStart_, take);
    pendingStart_ += take;
    *read = take;
    Win32::SetLastError(Win32::kNoError);
    return true;
}

}  // namespace Http
