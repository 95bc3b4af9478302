/*
 * Serves one camera's device description over HTTP, with the misbehaviour that the DiscoveryPlan
 * asks for. An acceptor thread gives each connection a thread of its own, which reads the request,
 * picks a status, builds the body, waits out the delay and answers. The plan and the pairing state
 * are consulted for each request, so a change made while the server runs shows in later answers.
 * stop joins the acceptor first and the connection threads after it.
 */
#include "DescriptionServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simcam {

namespace {

// Checked before each read rather than after, so a request can grow past it by a part of one
// block: 8191 bytes plus 1024 makes 9215 at most.
constexpr std::size_t kMaxRequestBytes = 8192;

// send may take only part of the bytes, so the loop goes on from where it stopped. On an error the
// rest is dropped, and MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
void SendAll(int socket, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written
            = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(written);
    }
}

}  // namespace

DescriptionServer::DescriptionServer(DescriptionFields fields, const PairingState& pairing,
    const DiscoveryPlan& plan, Journal& journal)
    : fields_(std::move(fields))
    , pairing_(pairing)
    , plan_(plan)
    , journal_(journal)
{ }

DescriptionServer::~DescriptionServer()
{
    stop();
}

std::string DescriptionServer::location() const
{
    return "http://" + fields_.address + ":" + std::to_string(kPort) + kPath;
}

bool DescriptionServer::start(std::string* error)
{
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    ::inet_pton(AF_INET, fields_.address.c_str(), &address.sin_addr);
    // The port is fixed, so binding to the camera's own address rather than to all addresses lets
    // several cameras serve side by side.
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listening_, 16) != 0) {
        *error = "cannot serve HTTP on " + fields_.address;
        ::close(listening_);
        listening_ = -1;
        return false;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Once the acceptor is joined no thread can be added, so the swapped-out list is complete. The
// early return also keeps join from being called on an acceptor that was never started.
void DescriptionServer::stop()
{
    if (listening_ < 0) {
        return;
    }
    stopping_ = true;
    ::shutdown(listening_, SHUT_RDWR);
    acceptor_.join();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ::close(listening_);
    listening_ = -1;
}

void DescriptionServer::acceptLoop()
{
    while (!stopping_) {
        pollfd wanted{listening_, POLLIN, 0};
        if (::poll(&wanted, 1, 200) <= 0) {
            continue;
        }
        const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void DescriptionServer::serve(int client)
{
    std::string request;
    char block[1024];
    // Reads up to the blank line that ends the headers. Five seconds of silence, a closed
    // connection or the size limit end it early, and without the blank line the answer is 400.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        pollfd wanted{client, POLLIN, 0};
        if (::poll(&wanted, 1, 5000) <= 0) {
            break;
        }
        const ssize_t got = ::recv(client, block, sizeof block, 0);
        if (got <= 0) {
            break;
        }
        request.append(block, static_cast<std::size_t>(got));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    journal_.note(fields_.address, "http in " + line);
    const std::size_t space = line.find(' ');
    const std::string method = line.substr(0, space);
    // In "GET /description.xml HTTP/1.1" the spaces are at 3 and 20, so 20 - 3 - 1 = 16 characters
    // are taken. Without a second space, substr takes the rest of the line.
    const std::string target = space == std::string::npos
        ? ""
        : line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    std::string status = "200 OK";
    std::string body;
    if (request.find("\r\n\r\n") == std::string::npos) {
        status = "400 Bad Request";
    } else if (method != "GET") {
        status = "405 Method Not Allowed";
    } else if (target != kPath) {
        status = "404 Not Found";
    } else {
        // Works on a copy because other connection threads read fields_ at the same time; only the
        // target is filled in per request.
        DescriptionFields fields = fields_;
        fields.target = pairing_.target(fields_.udn);
        body = BuildDeviceDescription(fields, plan_.descriptionOverrides());
        if (const std::optional<std::uint64_t> size = plan_.bodySize()) {
            body.resize(static_cast<std::size_t>(*size), ' ');
        }
    }
    const std::uint32_t delayMs = plan_.httpDelayMs();
    // Sleeps in steps of 50 ms so that stop need not wait for a long delay. The delay is rounded
    // up to a full step: 120 ms takes three steps, 150 ms.
    for (std::uint32_t waited = 0; waited < delayMs && !stopping_; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string head = "HTTP/1.1 " + status
        + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nServer: Linux/6 UPnP/1.1 "
          "simcam/1.0\r\nConnection: close\r\n";
    if (!plan_.contentLengthAbsent()) {
        // The plan's value changes only the header, not the body, so the two can be made to
        // disagree. Otherwise it is the size after any cut or padding.
        head += "Content-Length: " + std::to_string(plan_.contentLength().value_or(body.size()))
            + "\r\n";
    }
    SendAll(client, head + "\r\n");
    SendAll(client, body);
    journal_.note(fields_.address, "http out " + status + " " + std::to_string(body.size()));
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

}  // namespace simcam
