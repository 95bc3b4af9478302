/*
 * Accepts TCP connections for one camera and runs each on a thread of its own, where the first
 * packet decides how it is served. A command connection creates a session and serves it until it
 * closes; an event connection joins an existing session. The 0x2200 dialect pairs the two by the
 * event connection's peer port, the others by the connection number handed out in the command ack.
 * The lists, the maps and the observer are shared between threads under mutex_, while sessions are
 * served and events sent with it released. start() comes first, and stop() joins the threads.
 */
#include "SimCamera.h"

#include "WireBytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simcam {

namespace {

// Packet types, read from the second 32-bit word of a packet; serveCompactInit() reads a one-byte
// type instead.
constexpr std::uint32_t kInitCommandRequest = 1;
constexpr std::uint32_t kInitCommandAck = 2;
constexpr std::uint32_t kInitEventRequest = 3;
constexpr std::uint32_t kInitEventAck = 4;
constexpr std::uint32_t kInitFail = 5;
constexpr std::uint32_t kFailRejected = 1;

// The GUID this camera answers with.
constexpr std::uint8_t kResponderGuid[16] = {
    0x53, 0x49, 0x4D, 0x43, 0x41, 0x4D, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace

// store_ reads spec_.objectSizes, not the parameter, which has been moved from by then. This
// relies on spec_ being declared before store_ in the class.
SimCamera::SimCamera(CameraSpec spec, Journal& journal, FaultPlan& faults)
    : spec_(std::move(spec))
    , journal_(journal)
    , faults_(faults)
    , store_(spec_.objectSizes)
{ }

// The threads use this object, and destroying a joinable std::thread ends the process, so they
// have to be joined first. After an explicit stop() this call returns at once.
SimCamera::~SimCamera()
{
    stop();
}

bool SimCamera::start(std::string* error)
{
    listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
    setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(spec_.port);
    inet_pton(AF_INET, spec_.address.c_str(), &address.sin_addr);
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listening_, 64) != 0) {
        *error = "cannot listen on " + spec_.address + ":" + std::to_string(spec_.port);
        close(listening_);
        // Back to -1, the value by which stop() knows there is nothing to take down.
        listening_ = -1;
        return false;
    }
    // With port 0 the system picks a port at bind, so the real one is read back; spec_.port keeps
    // the 0.
    socklen_t length = sizeof address;
    getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so the loop finds listening_ already set up.
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// The acceptor is joined before the thread list is taken, so no thread can be added behind it.
// Shutting down the connections then ends reads that the stopping_ flag alone would not interrupt.
void SimCamera::stop()
{
    if (listening_ < 0) {
        return;
    }
    stopping_ = true;
    shutdown(listening_, SHUT_RDWR);
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const auto& connection : connections_) {
            connection->shutdown();
        }
        threads.swap(threads_);
    }
    // Joined with mutex_ released: a connection thread takes it on its way out of serve(), so
    // holding it here would deadlock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    close(listening_);
    listening_ = -1;
}

void SimCamera::acceptLoop()
{
    while (!stopping_) {
        pollfd wanted{listening_, POLLIN, 0};
        // The 200 ms timeout bounds how long a set stopping_ can go unnoticed; a timeout and a
        // failed poll both lead back to that check.
        if (poll(&wanted, 1, 200) <= 0) {
            continue;
        }
        const int accepted = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            continue;
        }
        const int on = 1;
        // Small packets go out at once instead of waiting to be merged with later ones.
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<PeerConnection>(
            accepted, spec_.address, spec_.dialect, journal_, faults_);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            connection->shutdown();
            break;
        }
        connections_.push_back(connection);
        if (spec_.dialect == 0x2200) {
            // Command and event connections look alike at this point, so both are entered. The
            // entry is made before the thread starts, so the peer's other connection can find it
            // by port.
            unclaimed_[connection->peerPort()] = connection;
        }
        // The captured shared_ptr keeps the connection alive for its thread. The thread object
        // stays in threads_ until stop() joins it, even if serve() returned long before.
        threads_.emplace_back([this, connection] { serve(connection); });
    }
}

void SimCamera::serve(std::shared_ptr<PeerConnection> connection)
{
    // The connection's socket closes once its thread is done with it.
    struct Release {
        SimCamera& camera;
        const std::shared_ptr<PeerConnection>& connection;
        ~Release()
        {
            // Runs on each return from serve(). The lock guards in the inner blocks are gone by
            // then, which matters because mutex_ is not recursive.
            std::lock_guard lock(camera.mutex_);
            auto& all = camera.connections_;
            all.erase(std::remove(all.begin(), all.end(), connection), all.end());
        }
    } release{*this, connection};
    std::vector<std::uint8_t> packet;
    PeerConnection::Read read = PeerConnection::Read::Idle;
    while (!stopping_ && read == PeerConnection::Read::Idle) {
        read = connection->readPacket(packet, 200);
        // An event connection of this dialect can stay silent, so its thread checks between reads
        // whether serveCompactInit() has claimed it. If so, this thread becomes the session's
        // event reader.
        if (read == PeerConnection::Read::Idle && spec_.dialect == 0x2200) {
            std::shared_ptr<ResponderSession> session;
            {
                std::lock_guard lock(mutex_);
                const auto claimed = claimedEvents_.find(connection.get());
                if (claimed != claimedEvents_.end()) {
                    session = claimed->second;
                    claimedEvents_.erase(claimed);
                }
            }
            if (session) {
                session->serveEvent(*connection);
                return;
            }
        }
    }
    // Without a first packet the connection leaves unclaimed_, so a later command connection
    // cannot be matched to its port. For the other dialects there is no entry to erase.
    if (read != PeerConnection::Read::Packet) {
        std::lock_guard lock(mutex_);
        unclaimed_.erase(connection->peerPort());
        return;
    }
    if (spec_.dialect == 0x2200) {
        serveCompactInit(connection, packet);
        return;
    }
    WireReader in(packet.data(), packet.size());
    in.u32();
    const std::uint32_t type = in.u32();
    // A type that is neither kind of init request counts as "cmd", is journaled and gets no
    // answer.
    connection->setRole(type == kInitEventRequest ? "evt" : "cmd");
    connection->journalReceived(packet);
    if (type == kInitCommandRequest) {
        serveInitCommand(connection, packet);
    } else if (type == kInitEventRequest) {
        serveInitEvent(connection, packet);
    }
}

void SimCamera::setInitObserver(std::function<bool(const std::uint8_t* guid)> observer)
{
    // Connection threads copy the observer under the same lock. A request that already holds its
    // copy finishes with the old one.
    std::lock_guard lock(mutex_);
    initObserver_ = std::move(observer);
}

void SimCamera::serveInitCommand(
    const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet)
{
    std::function<bool(const std::uint8_t* guid)> observer;
    {
        // Copied so that the callback runs without mutex_ and may take locks of its own or call
        // this camera.
        std::lock_guard lock(mutex_);
        observer = initObserver_;
    }
    // Length, type, then the initiator's GUID.
    const bool refused = packet.size() >= 24 && observer && !observer(packet.data() + 8);
    // A refusal by the observer comes first and leaves takeInitFail() uncalled. The 24 bytes
    // needed to ask the observer are 8 of header and 16 of GUID.
    if (refused || faults_.takeInitFail()) {
        WireWriter fail;
        fail.u32(12).u32(kInitFail).u32(kFailRejected);
        connection->sendPacket(fail.data());
        return;
    }
    std::shared_ptr<ResponderSession> session;
    {
        // The number is drawn and the session listed under one lock and before the ack is sent, so
        // an event connection that quotes the number finds its session.
        std::lock_guard lock(mutex_);
        session = std::make_shared<ResponderSession>(
            spec_, nextConnectionNumber_++, store_, faults_, journal_, stopping_);
        sessions_.push_back(session);
    }
    WireWriter ack;
    // The length starts as 0 and is filled in by patchLength() once the model name has been added.
    // A two-character model gives 28 + 4 + 2 = 34 bytes, or 38 with the version word.
    ack.u32(0).u32(kInitCommandAck).u32(session->connectionNumber());
    ack.bytes(kResponderGuid, sizeof kResponderGuid);
    // Widens each byte to 16 bits, which makes UTF-16 of an ASCII name.
    for (unsigned char c : spec_.model) {
        ack.u16(c);
    }
    ack.u16(0);
    if (spec_.dialect == 0x10000) {
        ack.u32(faults_.ackVersion().value_or(0x00010000));
    }
    ack.patchLength();
    // serveCommand() blocks until the connection closes; after that, or after a failed ack, the
    // session is taken off the list.
    if (connection->sendPacket(ack.data())) {
        session->serveCommand(*connection);
    }
    forget(session);
}

void SimCamera::serveInitEvent(
    const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet)
{
    WireReader in(packet.data(), packet.size());
    in.skip(8);
    const std::uint32_t number = in.u32();
    std::shared_ptr<ResponderSession> session;
    {
        std::lock_guard lock(mutex_);
        for (const auto& each : sessions_) {
            // A session that has its event connection is passed over, so a second one quoting the
            // same number is refused.
            if (each->connectionNumber() == number && !each->hasEvent()) {
                session = each;
            }
        }
    }
    WireWriter reply;
    // A packet too short to hold the number is refused whatever the lookup found.
    if (!session || !in.ok()) {
        reply.u32(12).u32(kInitFail).u32(kFailRejected);
        connection->sendPacket(reply.data());
        return;
    }
    // Attached before the ack, so the session has its event connection by the time the initiator
    // sees the answer.
    session->attachEvent(connection);
    reply.u32(8).u32(kInitEventAck);
    if (connection->sendPacket(reply.data())) {
        session->serveEvent(*connection);
    }
}

void SimCamera::serveCompactInit(
    const std::shared_ptr<PeerConnection>& connection, const std::vector<std::uint8_t>& packet)
{
    WireReader in(packet.data(), packet.size());
    in.u32();
    const std::uint8_t type = in.u8();
    in.u32();
    const std::uint16_t eventPort = in.u16();
    if (type != 1 || !in.ok()) {
        return;
    }
    connection->setRole("cmd");
    connection->journalReceived(packet);
    std::shared_ptr<PeerConnection> event;
    // The number is 0 because this dialect pairs connections by port and does not look sessions up
    // by number.
    auto session
        = std::make_shared<ResponderSession>(spec_, 0, store_, faults_, journal_, stopping_);
    // The event connection may still be on its way through accept.
    for (int i = 0; i < 100 && !event && !stopping_; ++i) {
        {
            std::lock_guard lock(mutex_);
            // This connection was entered by acceptLoop() too; now known as a command connection,
            // it must not be claimed as an event one.
            unclaimed_.erase(connection->peerPort());
            const auto found = unclaimed_.find(eventPort);
            if (found != unclaimed_.end()) {
                event = found->second;
                unclaimed_.erase(found);
                event->setRole("evt");
                // The event connection's own thread picks this up after its next idle read.
                claimedEvents_[event.get()] = session;
                sessions_.push_back(session);
            }
        }
        if (!event) {
            // Sleeps with mutex_ released so that acceptLoop() can add the connection; 100 tries
            // of 20 ms give it about 2 seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!event) {
        journal_.note(spec_.address, "no event connection from port " + std::to_string(eventPort));
        return;
    }
    session->attachEvent(event);
    session->serveCommand(*connection);
    forget(session);
}

// Drops just the list's reference: an event thread still inside serveEvent() keeps the session
// alive until it returns.
void SimCamera::forget(const std::shared_ptr<ResponderSession>& session)
{
    std::lock_guard lock(mutex_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

int SimCamera::sendEvent(std::uint16_t code, const std::vector<std::uint32_t>& parameters)
{
    // Works on a copy of the list, so a slow peer does not hold up mutex_, and a session forgotten
    // meanwhile stays alive until its send is over.
    std::vector<std::shared_ptr<ResponderSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions = sessions_;
    }
    int reached = 0;
    for (const auto& session : sessions) {
        reached += session->sendEvent(code, parameters) ? 1 : 0;
    }
    return reached;
}

int SimCamera::sendProbe()
{
    std::vector<std::shared_ptr<ResponderSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions = sessions_;
    }
    // Counts the sessions whose probe was reported as sent, from a copied list as in sendEvent().
    int reached = 0;
    for (const auto& session : sessions) {
        reached += session->sendProbe() ? 1 : 0;
    }
    return reached;
}

}  // namespace simcam
