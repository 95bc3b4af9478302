#include "platform/LoopbackPeer.h"

#include "platform/UserProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the kernel may take to answer one question, however many requests and receives it
// takes, before what was asked counts as what cannot be told.
constexpr std::chrono::seconds kAnswerTime{1};

std::optional<sockaddr_in> EndpointOf(SocketHandle socket, bool peer)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result = peer ? ::getpeername(socket, raw, &size) : ::getsockname(socket, raw, &size);
    if (result != 0 || address.sin_family != AF_INET) {
        return std::nullopt;
    }
    return address;
}

// Addresses as the diagnostics carry them: an IPv4 address in the first word, or, for a socket
// of the IPv6 family that reached an IPv4 listener, in the last word of its IPv4-mapped form
// (::ffff:a.b.c.d).
void PutAddress(uint32_t (&words)[4], in_addr_t address, int family)
{
    if (family == AF_INET) {
        words[0] = address;
        return;
    }
    words[2] = htonl(0xffff);
    words[3] = address;
}

// The ends of a socket as the kernel names them in a socket of the family.
inet_diag_sockid IdOf(const sockaddr_in& local, const sockaddr_in& remote, int family)
{
    inet_diag_sockid id{};
    id.idiag_sport = local.sin_port;
    id.idiag_dport = remote.sin_port;
    PutAddress(id.idiag_src, local.sin_addr.s_addr, family);
    PutAddress(id.idiag_dst, remote.sin_addr.s_addr, family);
    return id;
}

// Whether the socket the kernel describes has the ends asked for, in the form of its own family.
bool HasEnds(const inet_diag_msg& found, const sockaddr_in& local, const sockaddr_in& remote)
{
    if (found.idiag_family != AF_INET && found.idiag_family != AF_INET6) {
        return false;
    }
    const inet_diag_sockid id = IdOf(local, remote, found.idiag_family);
    return found.id.idiag_sport == id.idiag_sport && found.id.idiag_dport == id.idiag_dport
        && std::equal(std::begin(id.idiag_src), std::end(id.idiag_src), found.id.idiag_src)
        && std::equal(std::begin(id.idiag_dst), std::end(id.idiag_dst), found.id.idiag_dst);
}

// A socket-diagnostics request, with a filter of the sockets' local ports when it has one.
struct DiagnosticsRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
    nlattr filter;
    inet_diag_bc_op ports[4];
};

// Sends the request and hands each message of its answer to `visit`, which returns false once it
// has what it needs; false when the request could not be sent or the answer broke off, or did not
// come by the deadline, before the visitor was done.
template <typename Visit>
bool Converse(
    int diagnostics, const DiagnosticsRequest& request, tcp::Deadline deadline, Visit&& visit)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagnostics, &request, request.header.nlmsg_len, 0,
            reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(request.header.nlmsg_len)) {
        return false;
    }
    const uint32_t sequence = request.header.nlmsg_seq;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const int64_t received = tcp::Receive(diagnostics, buffer, sizeof buffer, deadline);
        if (received <= 0) {
            return false;
        }
        auto left = static_cast<int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            // An answer to an earlier request that gave up waiting.
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            if (!visit(*message)) {
                return true;
            }
        }
    }
}

// A request of the family's TCP sockets in the states, without a filter.
DiagnosticsRequest RequestOf(uint8_t family, uint32_t states, uint32_t sequence, uint16_t flags)
{
    DiagnosticsRequest request{};
    request.header.nlmsg_len = offsetof(DiagnosticsRequest, filter);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = flags;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = states;
    return request;
}

// Has the kernel answer only sockets whose local port is from first to last: it skips the others
// as it walks, so the answer stays small however many sockets others have.
void FilterLocalPorts(DiagnosticsRequest& request, uint16_t first, uint16_t last)
{
    // Each comparison is two words, the second holding the port; a failed one jumps past the
    // end of the filter, which rejects the socket.
    constexpr auto kComparison = static_cast<uint16_t>(2 * sizeof(inet_diag_bc_op));
    constexpr auto kFilter = static_cast<uint16_t>(sizeof request.ports);
    request.ports[0] = {INET_DIAG_BC_S_GE, kComparison, kFilter + 4};
    request.ports[1] = {0, 0, first};
    request.ports[2] = {INET_DIAG_BC_S_LE, kComparison, kComparison + 4};
    request.ports[3] = {0, 0, last};
    request.filter.nla_type = INET_DIAG_REQ_BYTECODE;
    request.filter.nla_len = static_cast<uint16_t>(NLA_HDRLEN + kFilter);
    request.header.nlmsg_len = sizeof request;
}

// The socket a message of the kernel's answer describes; none for an error or a message of
// another kind.
const inet_diag_msg* DescribedSocket(const nlmsghdr& message)
{
    if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY
        || message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return nullptr;
    }
    return static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
}

// The kernel's description of the TCP socket with the given ends, asked in one exact request; none
// when there is no such socket or the kernel did not answer.
std::optional<inet_diag_msg> AskSocket(
    int diagnostics, uint32_t sequence, const sockaddr_in& local, const sockaddr_in& remote)
{
    DiagnosticsRequest request = RequestOf(AF_INET, ~0u, sequence, NLM_F_REQUEST);
    request.body.id = IdOf(local, remote, AF_INET);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<inet_diag_msg> socket;
    // The first message decides: the socket, or an error when there is no such socket.
    const tcp::Deadline deadline = std::chrono::steady_clock::now() + kAnswerTime;
    Converse(diagnostics, request, deadline, [&](const nlmsghdr& message) {
        const inet_diag_msg* found = DescribedSocket(message);
        if (found != nullptr && HasEnds(*found, local, remote)) {
            socket = *found;
        }
        return false;
    });
    return socket;
}

// A socket of the kernel's socket diagnostics, or -1.
int OpenDiagnostics()
{
    return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

// The kernel's description of the socket at the other end of the connection; none when the
// connection has no loopback peer or the kernel cannot tell.
std::optional<inet_diag_msg> AskPeerSocket(
    int diagnostics, uint32_t sequence, SocketHandle connection)
{
    const std::optional<sockaddr_in> ours = EndpointOf(connection, false);
    const std::optional<sockaddr_in> theirs = EndpointOf(connection, true);
    if (!ours || !theirs) {
        return std::nullopt;
    }
    // Their socket's local end is our remote end. An IPv4 request finds a socket of the IPv6
    // family that reached us through the IPv4-mapped address as well.
    return AskSocket(diagnostics, sequence, *theirs, *ours);
}

// The inode a descriptor link names, "socket:[N]"; 0 for anything else.
uint64_t SocketInodeOf(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (link.size() <= prefix.size() + 1 || link.substr(0, prefix.size()) != prefix
        || link.back() != ']') {
        return 0;
    }
    uint64_t inode = 0;
    const char* first = link.data() + prefix.size();
    const char* last = link.data() + link.size() - 1;
    const auto [end, error] = std::from_chars(first, last, inode);
    return error == std::errc() && end == last ? inode : 0;
}

}  // namespace

LoopbackPeerOwner::LoopbackPeerOwner(int32_t pid)
    : pid_(pid)
{ }

LoopbackPeerOwner::~LoopbackPeerOwner()
{
    if (diagnostics_ >= 0) {
        ::close(diagnostics_);
    }
}

void LoopbackPeerOwner::ReadProcessSockets()
{
    readWanted_ = false;
    sockets_.reset();
    if (pid_ <= 0) {
        return;
    }
    const std::string process = "/proc/" + std::to_string(pid_);
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (descriptors == nullptr) {
        // A process that has ended holds nothing; one we may not look into cannot be told.
        if (::access(process.c_str(), F_OK) != 0) {
            sockets_.emplace();
        }
        return;
    }
    std::vector<uint64_t> found;
    const int folder = ::dirfd(descriptors);
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[64];
        const ssize_t length = ::readlinkat(folder, entry->d_name, target, sizeof target);
        const uint64_t inode
            = length > 0 ? SocketInodeOf({target, static_cast<size_t>(length)}) : 0;
        if (inode != 0) {
            found.push_back(inode);
        }
    }
    ::closedir(descriptors);
    std::sort(found.begin(), found.end());
    sockets_ = std::move(found);
}

void LoopbackPeerOwner::ReadProcessSocketsWhenNeeded()
{
    readWanted_ = true;
}

std::optional<bool> LoopbackPeerOwner::FoundInRead(uint64_t inode) const
{
    if (!sockets_) {
        return std::nullopt;
    }
    return std::binary_search(sockets_->begin(), sockets_->end(), inode);
}

bool LoopbackPeerOwner::MayBeOfProcess(uint32_t user)
{
    if (!user_) {
        if (const std::optional<ProcessUser> owner = GetProcessUser(pid_)) {
            user_ = owner->uid;
        }
    }
    return !user_ || *user_ == user;
}

std::optional<bool> LoopbackPeerOwner::HoldsPeerOf(SocketHandle connection)
{
    const std::optional<PeerSocket> peer = AskPeer(connection);
    if (!peer) {
        return std::nullopt;
    }
    if (!MayBeOfProcess(peer->user)) {
        return false;
    }
    if (readWanted_) {
        ReadProcessSockets();
    }
    return FoundInRead(peer->inode);
}

std::optional<bool> LoopbackPeerOwner::ReadAndTellPeerOf(SocketHandle connection)
{
    const std::optional<PeerSocket> peer = AskPeer(connection);
    if (!peer) {
        return std::nullopt;
    }
    if (!MayBeOfProcess(peer->user)) {
        return false;
    }
    ReadProcessSockets();
    const std::optional<bool> found = FoundInRead(peer->inode);
    if (found != false) {
        return found;
    }
    ReadProcessSockets();
    return FoundInRead(peer->inode);
}

std::optional<LoopbackPeerOwner::PeerSocket> LoopbackPeerOwner::AskPeer(SocketHandle connection)
{
    if (diagnostics_ < 0) {
        diagnostics_ = OpenDiagnostics();
        if (diagnostics_ < 0) {
            return std::nullopt;
        }
    }
    // A socket without an inode is one its process has already closed.
    const std::optional<inet_diag_msg> found = AskPeerSocket(diagnostics_, ++sequence_, connection);
    if (!found || found->idiag_inode == 0) {
        return std::nullopt;
    }
    return PeerSocket{found->idiag_inode, found->idiag_uid};
}

std::optional<uint32_t> LoopbackPeerUser(SocketHandle connection)
{
    const int diagnostics = OpenDiagnostics();
    if (diagnostics < 0) {
        return std::nullopt;
    }
    const std::optional<inet_diag_msg> found = AskPeerSocket(diagnostics, 1, connection);
    ::close(diagnostics);
    // A socket that a process holds has an inode; one a listener has not accepted yet has none
    // but is a whole connection already. What is left of a closed socket, or of a connection
    // still being made, shows no user (the kernel reports 0 for it, which is root's).
    if (!found || (found->idiag_inode == 0 && found->idiag_state != TCP_ESTABLISHED)) {
        return std::nullopt;
    }
    return found->idiag_uid;
}

namespace {

// Whether the kernel describes the IPv6 socket as IPv6-only, which it tells of every listener of
// that family; one it does not tell of counts as taking IPv4 connections too.
bool Ipv6Only(const nlmsghdr& message)
{
    const auto* data = static_cast<const char*>(NLMSG_DATA(&message));
    const size_t described = NLMSG_ALIGN(sizeof(inet_diag_msg));
    size_t left = message.nlmsg_len - NLMSG_LENGTH(described);
    const char* next = data + described;
    while (left >= NLA_HDRLEN) {
        nlattr attribute{};
        std::copy_n(next, sizeof attribute, reinterpret_cast<char*>(&attribute));
        if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > left) {
            return false;
        }
        if ((attribute.nla_type & NLA_TYPE_MASK) == INET_DIAG_SKV6ONLY
            && attribute.nla_len > NLA_HDRLEN) {
            return next[NLA_HDRLEN] != 0;
        }
        const size_t step = std::min<size_t>(NLA_ALIGN(attribute.nla_len), left);
        next += step;
        left -= step;
    }
    return false;
}

// Whether a connection to 127.0.0.1 reaches the listener the message describes: one of the IPv4
// family on 127.0.0.1 or any address, or one of the IPv6 family on ::ffff:127.0.0.1, or on any
// address unless it is IPv6-only (such a listener takes no IPv4 connection, and keeps no one
// from listening on 127.0.0.1 at its port).
bool ReachedFromLoopback(const nlmsghdr& message, const inet_diag_msg& listener)
{
    const uint32_t* words = listener.id.idiag_src;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (listener.idiag_family == AF_INET) {
        return words[0] == loopback || words[0] == htonl(INADDR_ANY);
    }
    if (listener.idiag_family != AF_INET6) {
        return false;
    }
    const bool any = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
    const bool mapped
        = words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) && words[3] == loopback;
    return mapped || (any && !Ipv6Only(message));
}

// Adds the family's listeners on the ports from first to last that a connection to 127.0.0.1
// reaches to the list; false when the kernel did not give a whole answer by the deadline.
bool AddListeners(int diagnostics, uint32_t sequence, uint8_t family, uint16_t first, uint16_t last,
    tcp::Deadline deadline, std::vector<LoopbackListener>& listeners)
{
    DiagnosticsRequest request
        = RequestOf(family, 1u << TCP_LISTEN, sequence, NLM_F_REQUEST | NLM_F_DUMP);
    FilterLocalPorts(request, first, last);
    bool whole = false;
    Converse(diagnostics, request, deadline, [&](const nlmsghdr& message) {
        if (message.nlmsg_type == NLMSG_DONE) {
            whole = true;
            return false;
        }
        const inet_diag_msg* found = DescribedSocket(message);
        if (found == nullptr) {
            return false;
        }
        // The kernel filtered by port; the answer is checked all the same.
        const uint16_t port = ntohs(found->id.idiag_sport);
        if (found->idiag_state == TCP_LISTEN && port >= first && port <= last
            && ReachedFromLoopback(message, *found)) {
            listeners.push_back({port, found->idiag_uid});
        }
        return true;
    });
    return whole;
}

}  // namespace

std::optional<std::vector<LoopbackListener>> LoopbackListeners(int32_t first, int32_t last)
{
    if (first <= 0 || last > 65535 || first > last) {
        return std::nullopt;
    }
    const int diagnostics = OpenDiagnostics();
    if (diagnostics < 0) {
        return std::nullopt;
    }
    // One deadline for the question, whose families are asked one after the other.
    const tcp::Deadline deadline = std::chrono::steady_clock::now() + kAnswerTime;
    std::vector<LoopbackListener> listeners;
    const auto low = static_cast<uint16_t>(first);
    const auto high = static_cast<uint16_t>(last);
    const bool told = AddListeners(diagnostics, 1, AF_INET, low, high, deadline, listeners)
        && AddListeners(diagnostics, 2, AF_INET6, low, high, deadline, listeners);
    ::close(diagnostics);
    if (!told) {
        return std::nullopt;
    }
    return listeners;
}

std::optional<std::vector<uint32_t>> LoopbackListenerUsers(int32_t port)
{
    const std::optional<std::vector<LoopbackListener>> listeners = LoopbackListeners(port, port);
    if (!listeners) {
        return std::nullopt;
    }
    std::vector<uint32_t> users;
    for (const LoopbackListener& listener : *listeners) {
        users.push_back(listener.user);
    }
    return users;
}

bool LoopbackPortListened(int32_t port)
{
    const std::optional<std::vector<LoopbackListener>> listeners = LoopbackListeners(port, port);
    return listeners && !listeners->empty();
}
