/*
 * Splits a description URL by hand and downloads the document with two GETs: the first is used
 * only for the length, which sizes the buffer, and the second is read in pieces. Both run in one
 * session, so the timeouts, the overall deadline and the cancel callback cover them together. A
 * URL that cannot be split ends the fetch before a session is made. The size limit is applied to
 * the announced length and again to the bytes that arrive.
 */
#include "upnp/detector/DeviceDescriptionFetch.h"

#include "platform/Win32Error.h"
#include "platform/http/HttpRequest.h"
#include "upnp/log/dbgOut.h"

namespace upnp {

namespace {

constexpr std::size_t kDefaultCapacity = kDefaultDescriptionBlock;
constexpr std::size_t kReadPiece = 1024;
constexpr std::uint32_t kTimeoutMs = 5000;

}  // namespace

DetectorResult httpUrl2Name(const std::string& url, HttpUrlParts* parts)
{
    const std::size_t slashes = url.find("//");
    if (slashes == std::string::npos) {
        dbgOut("wsCDeviceDetector>>> httpUrl2Name |[FAILED] no // url=%.255s", url.c_str());
        return kResultFailed;
    }
    const std::size_t hostStart = slashes + 2;
    const std::size_t path = url.find('/', hostStart);
    if (path == std::string::npos) {
        dbgOut("wsCDeviceDetector>>> httpUrl2Name |[FAILED] no path url=%.255s", url.c_str());
        return kResultFailed;
    }
    const std::string host = url.substr(hostStart, path - hostStart);
    const std::size_t colon = host.find(':');
    // Without a colon the npos count takes the whole host. Server and object are already set when
    // a bad port fails the call, so the parts count only on kResultOk.
    parts->server = host.substr(0, colon);
    parts->object = url.substr(path);
    parts->port = 80;
    if (colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        unsigned long port = 0;
        for (const char c : digits) {
            // Testing the range before multiplying keeps the number from overflowing on a long run
            // of digits. "65536" passes the loop and is refused by the check after it; "655360"
            // stops at its last digit.
            if (c < '0' || c > '9' || port > 0xFFFF) {
                port = 0x10000;
                break;
            }
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (digits.empty() || port > 0xFFFF) {
            dbgOut("wsCDeviceDetector>>> httpUrl2Name |[FAILED] port url=%.255s", url.c_str());
            return kResultFailed;
        }
        parts->port = static_cast<std::uint16_t>(port);
    }
    return kResultOk;
}

DetectorResult fetchDeviceDescription(const std::string& url, upnp::cLISTBUF& buffer,
    std::function<bool()> cancelled, std::uint32_t deadlineMs)
{
    HttpUrlParts parts;
    if (const DetectorResult parsed = httpUrl2Name(url, &parts); parsed != kResultOk) {
        return parsed;
    }
    Http::InternetSession session("wsCDeviceDetector", Http::Access::Preconfigured);
    for (const Http::Timeout kind : {Http::Timeout::Connect, Http::Timeout::ControlReceive,
             Http::Timeout::ControlSend, Http::Timeout::DataSend, Http::Timeout::DataReceive}) {
        session.setTimeout(kind, kTimeoutMs);
    }
    // An absolute time, set once: what the length request uses up is missing from the body
    // request.
    session.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs));
    session.setCancel(std::move(cancelled));
    const Http::HttpConnection connection{&session, parts.server, parts.port};
    std::size_t capacity = kDefaultCapacity;
    {
        Http::HttpRequest lengthRequest(connection, "GET", parts.object);
        std::uint64_t length = 0;
        // A missing length is no failure: the fetch goes on with the default capacity.
        if (lengthRequest.send() && lengthRequest.contentLength(&length)) {
            if (length > kMaxDescriptionBytes) {
                dbgOut("wsCDeviceDetector>>> httpGetFileLength |[FAILED] length=%llu",
                    static_cast<unsigned long long>(length));
                buffer.clearData(0, kDefaultCapacity);
                return kResultBufferTooSmall;
            }
            capacity = static_cast<std::size_t>(length);
        } else {
            dbgOut("wsCDeviceDetector>>> httpGetFileLength |[WARNING] no length error=%u",
                Win32::GetLastError());
        }
    }
    buffer.clearData(capacity, kDefaultCapacity);
    Http::HttpRequest request(connection, "GET", parts.object);
    if (!request.send()) {
        // The error is read before logging, since later system calls may replace it.
        const std::uint32_t error = Win32::GetLastError();
        dbgOut("wsCDeviceDetector>>> httpReadFile |[FAILED] send error=%u", error);
        return systemResult(error);
    }
    std::uint64_t total = 0;
    char piece[kReadPiece];
    for (;;) {
        std::size_t read = 0;
        if (!request.read(piece, sizeof piece, &read)) {
            const std::uint32_t error = Win32::GetLastError();
            dbgOut("wsCDeviceDetector>>> httpReadFile |[FAILED] read error=%u", error);
            return systemResult(error);
        }
        if (read == 0) {
            break;
        }
        total += read;
        // Counts what really came, as the announced length may be absent or wrong. Exactly 1048576
        // bytes are still accepted; one more empties the buffer. A failed read, in contrast,
        // leaves the earlier pieces in it.
        if (total > kMaxDescriptionBytes) {
            dbgOut("wsCDeviceDetector>>> httpReadFile |[FAILED] body over %llu bytes",
                static_cast<unsigned long long>(kMaxDescriptionBytes));
            buffer.clearData(0, kDefaultCapacity);
            return kResultBufferTooSmall;
        }
        if (!buffer.writeData(piece, read)) {
            return kResultOutOfMemory;
        }
    }
    return kResultOk;
}

}  // namespace upnp
