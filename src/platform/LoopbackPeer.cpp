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

// The inode of the socket whose local end is `local` and whose remote end is `remote`.
std::optional<uint64_t> SocketInode(const Endpoint& local, const Endpoint& remote)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    if (!table || !std::getline(table, line)) {
        return std::nullopt;
    }
    while (std::getline(table, line)) {
        unsigned localAddress = 0;
        unsigned localPort = 0;
        unsigned remoteAddress = 0;
        unsigned remotePort = 0;
        uint64_t inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(),
                " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*u %" SCNu64, &localAddress,
                &localPort, &remoteAddress, &remotePort, &inode)
            != 5) {
            continue;
        }
        if (localAddress == local.address && localPort == local.port
            && remoteAddress == remote.address && remotePort == remote.port && inode != 0) {
            return inode;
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
