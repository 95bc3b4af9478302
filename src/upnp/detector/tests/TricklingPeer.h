/*
 * Provides loopback HTTP servers for the tests, each on one thread of its own and at a port the
 * system picks. Both classes listen as soon as they are constructed, so url() can be used at once,
 * and both serve one connection after another. Their destructors end and join the thread before
 * closing the socket it uses.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A listening TCP socket on a loopback address (127.0.0.1 unless given) at a free port.
inline int ListenOnLoopback(std::uint16_t* port, const std::string& host = "127.0.0.1")
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname reads back below. The
    // caller owns the socket returned.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 4);
    socklen_t length = sizeof address;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listening;
}

// A server that never finishes: on every connection it sends its status line one byte at a time,
// each byte well within any step's time-out, until the client goes.
class TricklingPeer {
public:
    explicit TricklingPeer(std::string host = "127.0.0.1")
        : host_(std::move(host))
    {
        listening_ = ListenOnLoopback(&port_, host_);
        thread_ = std::thread([this] {
            while (!ending_) {
                pollfd wanted{listening_, POLLIN, 0};
                // Waits in steps of 50 ms, so that the destructor is noticed even when no client
                // ever comes.
                if (::poll(&wanted, 1, 50) <= 0) {
                    continue;
                }
                const int client = ::accept(listening_, nullptr, nullptr);
                const std::string status = "HTTP/1.1 200 OK trickling without end";
                // The text holds no line end and starts over after its last character, so the
                // client never sees a complete status line.
                for (std::size_t i = 0; !ending_; i = (i + 1) % status.size()) {
                    // MSG_NOSIGNAL turns a client that has gone into a failed send; without it
                    // SIGPIPE would end the test program.
                    if (::send(client, &status[i], 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                ::close(client);
            }
        });
    }
    ~TricklingPeer()
    {
        ending_ = true;
        thread_.join();
        ::close(listening_);
    }
    std::string url() const { return "http://" + host_ + ":" + std::to_string(port_) + "/d.xml"; }

private:
    std::string host_;
    int listening_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Answers each of the two GETs of a fetch with the same canned head and a body of bodySize.
class DescriptionPeer {
public:
    DescriptionPeer(std::string head, std::size_t bodySize)
        : head_(std::move(head))
        , bodySize_(bodySize)
    {
        listening_ = ListenOnLoopback(&port_);
        thread_ = std::thread([this] {
            for (int i = 0; i < 2; ++i) {
                const int client = ::accept(listening_, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                char request[2048];
                ::recv(client, request, sizeof request, 0);
                ::send(client, head_.data(), head_.size(), MSG_NOSIGNAL);
                // The close after the body marks its end for a head that gives no Content-Length.
                const std::string body(bodySize_, 'x');
                ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~DescriptionPeer()
    {
        ::shutdown(listening_, SHUT_RDWR);
        // The shutdown wakes an accept still waiting for a connection; it then fails and the
        // thread returns. Without it the join could wait for ever.
        thread_.join();
        ::close(listening_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/d.xml"; }

private:
    std::string head_;
    std::size_t bodySize_;
    int listening_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};
