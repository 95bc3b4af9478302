/*
 * Announces one device over SSDP and answers searches for it. start() opens a socket bound to the
 * multicast group for receiving and one bound to the device's own address for sending, then runs
 * serveLoop() on a thread. A search is checked by answerSearch(), which queues its answers with
 * random delays in pending_, and the loop sends them once due. The loop also renews the
 * announcements, and stop() withdraws them before it ends the thread. The discovery plan is asked
 * at each use, so it can silence the device or change its location while running.
 */
#include "SsdpResponder.h"

#include "DeviceDescription.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace simcam {

namespace {

constexpr const char* kGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;
// Seconds for which an announcement or answer holds; serveLoop() renews at half of it.
constexpr int kMaxAge = 1800;
constexpr const char* kServer = "Linux/6 UPnP/1.1 simcam/1.0";

std::string Lower(std::string text)
{
    for (char& c : text) {
        // The cast matters because std::tolower() is undefined for negative values, which bytes
        // above 127 would give where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The value of a header of an HTTP-over-UDP message, names compared without case.
bool HeaderValue(const std::string& message, const std::string& name, std::string* value)
{
    std::istringstream lines(message);
    std::string line;
    // Skips the start line, which is not a header.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Lines end in CRLF and getline() removes just the LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // The name passed in must be lower case already, since just the message's side is
        // converted. The first match wins.
        if (Lower(line.substr(0, colon)) == name) {
            std::string rest = line.substr(colon + 1);
            // A value of blanks alone becomes empty here; the next erase then starts at npos + 1,
            // which is 0, and is harmless.
            rest.erase(0, rest.find_first_not_of(" \t"));
            rest.erase(rest.find_last_not_of(" \t") + 1);
            *value = rest;
            return true;
        }
    }
    return false;
}

}  // namespace

SsdpResponder::SsdpResponder(std::string address, std::string udn, std::string location,
    const DiscoveryPlan& plan, Journal& journal)
    : address_(std::move(address))
    , udn_(std::move(udn))
    , location_(std::move(location))
    , plan_(plan)
    , journal_(journal)
{ }

SsdpResponder::~SsdpResponder()
{
    stop();
}

bool SsdpResponder::start(std::string* error)
{
    in_addr own{};
    ::inet_pton(AF_INET, address_.c_str(), &own);
    listening_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Both options let the responders of several cameras, and other SSDP programs on this host,
    // share port 1900.
    const int on = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    ::inet_pton(AF_INET, kGroup, &group.sin_addr);
    ip_mreq membership{};
    membership.imr_multiaddr = group.sin_addr;
    // Joins on the interface that has the camera's address rather than on one the system would
    // choose.
    membership.imr_interface = own;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0
        || ::setsockopt(listening_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership)
            != 0) {
        *error = "cannot join the SSDP group on " + address_;
        return false;
    }
    sending_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    // The port stays 0, so the system picks one; binding to the own address makes datagrams come
    // from the camera.
    source.sin_family = AF_INET;
    source.sin_addr = own;
    // A TTL of 2 lets announcements cross one router, and loop-back lets listeners on this same
    // host hear them.
    const unsigned char ttl = 2;
    const unsigned char loopBack = 1;
    ::setsockopt(sending_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(sending_, IPPROTO_IP, IP_MULTICAST_LOOP, &loopBack, sizeof loopBack);
    ::setsockopt(sending_, IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof own);
    if (::bind(sending_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        *error = "cannot send SSDP from " + address_;
        return false;
    }
    // The loop is running before the announcement goes out, as that may prompt searches at once.
    thread_ = std::thread([this] { serveLoop(); });
    announceAlive();
    return true;
}

void SsdpResponder::stop()
{
    // A joinable thread means started and not yet stopped, so the destructor's call after an
    // explicit stop() does nothing.
    if (!thread_.joinable()) {
        return;
    }
    // Needs sending_ open, so it comes before the shutdown. The sockets are closed after the join
    // because the loop uses both.
    announceByebye();
    stopping_ = true;
    thread_.join();
    ::close(listening_);
    ::close(sending_);
}

// Pairs of search target and unique service name. The second pair is the bare uuid, whose name
// equals its target; the others append the target after "::".
std::vector<std::pair<std::string, std::string>> SsdpResponder::targets() const
{
    const std::string uuid = "uuid:" + udn_;
    return {{"upnp:rootdevice", uuid + "::upnp:rootdevice"}, {uuid, uuid},
        {kDeviceType, uuid + "::" + kDeviceType}, {kServiceType, uuid + "::" + kServiceType}};
}

std::string SsdpResponder::location() const
{
    return plan_.location().value_or(location_);
}

void SsdpResponder::sendTo(const std::string& datagram, const std::string& host, std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    ::sendto(
        sending_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void SsdpResponder::notify(const std::string& nts)
{
    // Sends one datagram for each of the four targets but writes a single journal note for them
    // all.
    for (const auto& [nt, usn] : targets()) {
        std::string datagram = std::string("NOTIFY * HTTP/1.1\r\nHOST: ") + kGroup + ":1900\r\n";
        // A byebye leaves out the lifetime, location and server, which describe a device that is
        // present.
        if (nts == "ssdp:alive") {
            datagram += "CACHE-CONTROL: max-age=" + std::to_string(kMaxAge)
                + "\r\nLOCATION: " + location() + "\r\nSERVER: " + kServer + "\r\n";
        }
        datagram += "NT: " + nt + "\r\nNTS: " + nts + "\r\nUSN: " + usn
            + "\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n";
        sendTo(datagram, kGroup, kSsdpPort);
    }
    journal_.note(address_, "ssdp out NOTIFY " + nts);
}

void SsdpResponder::announceAlive()
{
    if (plan_.ssdpOn()) {
        notify("ssdp:alive");
    }
}

void SsdpResponder::announceByebye()
{
    // Sent without asking ssdpOn(), unlike the alive announcement.
    notify("ssdp:byebye");
}

void SsdpResponder::answerSearch(
    const std::string& datagram, const std::string& host, std::uint16_t port)
{
    std::string man;
    std::string mx;
    std::string st;
    // The quotes are part of the MAN value. An empty MX has to be ruled out by itself, because
    // all_of() accepts an empty range and stoi() would throw on it.
    if (datagram.rfind("M-SEARCH * HTTP/1.1\r\n", 0) != 0 || !HeaderValue(datagram, "man", &man)
        || man != "\"ssdp:discover\"" || !HeaderValue(datagram, "st", &st)
        || !HeaderValue(datagram, "mx", &mx) || mx.empty()
        || !std::all_of(mx.begin(), mx.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return;
    }
    // Noted before the plan is asked, so the journal shows searches that a silenced device leaves
    // unanswered.
    journal_.note(address_, "ssdp in M-SEARCH " + st);
    if (!plan_.ssdpOn()) {
        return;
    }
    // A control point's MX above 5 counts as 5; 0 asks for an answer at once.
    const int seconds = std::min(5, std::stoi(mx.substr(0, 2)));
    // Spreads answers over the time the searcher waits: MX 3 gives 0 to 2999 ms. MX 0 would give
    // -1, which max() raises to 0.
    std::uniform_int_distribution<int> spread(0, std::max(0, seconds * 1000 - 1));
    for (const auto& [nt, usn] : targets()) {
        // "ssdp:all" gets four answers, each with its own delay; another target must match exactly
        // and gets one answer or none.
        if (st != "ssdp:all" && st != nt) {
            continue;
        }
        const std::string answer
            = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=" + std::to_string(kMaxAge)
            + "\r\nEXT:\r\nLOCATION: " + location() + "\r\nSERVER: " + kServer + "\r\nST: " + nt
            + "\r\nUSN: " + usn + "\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n";
        std::lock_guard lock(mutex_);
        // The text is finished now, so a location changed during the delay does not affect an
        // answer already queued.
        pending_.push_back(
            {std::chrono::steady_clock::now() + std::chrono::milliseconds(spread(random_)), answer,
                host, port});
    }
}

void SsdpResponder::serveLoop()
{
    // start() has made the first announcement, so the next is due 900 seconds after the loop
    // begins.
    auto nextAlive = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxAge / 2);
    while (!stopping_) {
        pollfd wanted{listening_, POLLIN, 0};
        // The 20 ms timeout bounds how late a queued answer goes out on a quiet network and how
        // long stop() waits for the loop.
        if (::poll(&wanted, 1, 20) > 0) {
            char datagram[8192];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(listening_, datagram, sizeof datagram, 0,
                reinterpret_cast<sockaddr*>(&from), &length);
            if (got > 0) {
                char host[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
                answerSearch(std::string(datagram, static_cast<std::size_t>(got)), host,
                    ntohs(from.sin_port));
            }
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<Pending> due;
        {
            std::lock_guard lock(mutex_);
            // Moves the entries still waiting to the front and the due ones behind split, where
            // they are copied out and erased together. Order within either group is not kept.
            const auto split = std::partition(pending_.begin(), pending_.end(),
                [&](const Pending& each) { return each.due > now; });
            due.assign(split, pending_.end());
            pending_.erase(split, pending_.end());
        }
        // Sent after the lock is released; answers due in the same pass share one journal note.
        for (const Pending& each : due) {
            sendTo(each.datagram, each.host, each.port);
        }
        if (!due.empty()) {
            journal_.note(address_, "ssdp out " + std::to_string(due.size()) + " answer(s)");
        }
        // Renewing at half the lifetime leaves time for another announcement if one is lost. The
        // timer moves on even when the plan keeps announceAlive() silent.
        if (now >= nextAlive) {
            announceAlive();
            nextAlive = now + std::chrono::seconds(kMaxAge / 2);
        }
    }
}

}  // namespace simcam
