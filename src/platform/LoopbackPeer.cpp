#include "platform/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Endpoint {
    uint32_t address = 0;  // as /proc/net/tcp prints it: the address bytes in host order
    uint32_t port = 0;
};

std::optional<Endpoint> EndpointOf(SocketHandle socket, bool peer)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result = peer ? ::getpeername(socket, raw, &size) : ::getsockname(socket, raw, &size);
    if (result != 0 || address.sin_family != AF_INET) {
        return std::nullopt;
    }
    return Endpoint{address.sin_addr.s_addr, ntohs(address.sin_port)};
}

struct TableEntry {
    Endpoint local;
    Endpoint remote;
    uint64_t inode = 0;
};

// One line of /proc/net/tcp: sl local rem st tx:rx tr:when retrnsmt uid timeout inode.
std::optional<TableEntry> ParseIpv4Line(const std::string& line)
{
    unsigned localAddress = 0;
    unsigned localPort = 0;
    unsigned remoteAddress = 0;
    unsigned remotePort = 0;
    uint64_t inode = 0;
    if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*u %" SCNu64,
            &localAddress, &localPort, &remoteAddress, &remotePort, &inode)
        != 5) {
        return std::nullopt;
    }
    return TableEntry{{localAddress, localPort}, {remoteAddress, remotePort}, inode};
}

// One line of /proc/net/tcp6, whose addresses are four words each. A socket of the IPv6 family
// reaches an IPv4 listener under the IPv4-mapped form of its address (::ffff:a.b.c.d); other
// lines name no IPv4 end.
std::optional<TableEntry> ParseIpv6Line(const std::string& line)
{
    unsigned local[4] = {};
    unsigned localPort = 0;
    unsigned remote[4] = {};
    unsigned remotePort = 0;
    uint64_t inode = 0;
    if (std::sscanf(line.c_str(),
            " %*d: %8X%8X%8X%8X:%4X %8X%8X%8X%8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*u %" SCNu64,
            &local[0], &local[1], &local[2], &local[3], &localPort, &remote[0], &remote[1],
            &remote[2], &remote[3], &remotePort, &inode)
        != 11) {
        return std::nullopt;
    }
    const auto mapped = [](const unsigned* words) {
        return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff);
    };
    if (!mapped(local) || !mapped(remote)) {
        return std::nullopt;
    }
    return TableEntry{{local[3], localPort}, {remote[3], remotePort}, inode};
}

// The inode of the socket whose local end is `local` and whose remote end is `remote`, in one of
// the tables; a socket that its process has already closed has none.
std::optional<uint64_t> SocketInode(const Endpoint& local, const Endpoint& remote)
{
    const struct {
        const char* path;
        std::optional<TableEntry> (*parse)(const std::string&);
    } tables[] = {{"/proc/net/tcp", &ParseIpv4Line}, {"/proc/net/tcp6", &ParseIpv6Line}};
    for (const auto& source : tables) {
        std::ifstream table(source.path);
        std::string line;
        if (!table || !std::getline(table, line)) {
            continue;
        }
        while (std::getline(table, line)) {
            const std::optional<TableEntry> entry = source.parse(line);
            if (entry && entry->local.address == local.address && entry->local.port == local.port
                && entry->remote.address == remote.address && entry->remote.port == remote.port
                && entry->inode != 0) {
                return entry->inode;
            }
        }
    }
    return std::nullopt;
}

std::optional<bool> HoldsSocket(int32_t pid, uint64_t inode)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) {
        // A process that has ended holds nothing; one we may not look into cannot be told.
        return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0
            ? std::nullopt
            : std::optional<bool>(false);
    }
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[64];
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == wanted) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

}  // namespace

std::optional<bool> LoopbackPeerIsProcess(SocketHandle connection, int32_t pid)
{
    const std::optional<Endpoint> ours = EndpointOf(connection, false);
    const std::optional<Endpoint> theirs = EndpointOf(connection, true);
    if (!ours || !theirs || pid <= 0) {
        return std::nullopt;
    }
    // Their socket's local end is our remote end.
    const std::optional<uint64_t> inode = SocketInode(*theirs, *ours);
    if (!inode) {
        return std::nullopt;
    }
    return HoldsSocket(pid, *inode);
}
