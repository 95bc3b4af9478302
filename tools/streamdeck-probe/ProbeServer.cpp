// Built as C++17: websocketpp 0.8 does not build as C++20.
#include "ProbeServer.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace {

using WebSocketServer = websocketpp::server<websocketpp::config::asio>;

}  // namespace

// Shared between the server's thread, which runs the handlers, and the threads that call
// ProbeServer. The mutex guards the frame handler, the frames and the connection fields. listening
// and paused have no lock because they are touched only on the server's thread.
struct ProbeServer::State {
    WebSocketServer server;
    std::thread loop;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::function<void(const Frame&)> frameHandler;
    std::vector<Frame> frames;
    websocketpp::connection_hdl current;
    bool connected = false;
    int connections = 0;
    bool listening = false;
    // Holds a paused connection, which no pending read keeps alive.
    WebSocketServer::connection_ptr paused;

    // Runs the work on the server's thread and waits for it.
    template <typename Work> void OnLoop(Work work)
    {
        // The work may capture the caller's locals by reference, since the caller stays here until
        // it has run. Calling this from the server's own thread would wait forever, so a frame
        // handler must not call Listen, Send, Close or other methods that come through here.
        std::promise<void> done;
        asio::post(server.get_io_service(), [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Returns a copy of a weak handle, which may be empty or expired by the time it is used. The
    // callers rely on the library's error code for that.
    websocketpp::connection_hdl Current()
    {
        const std::lock_guard lock(mutex);
        return current;
    }

    void StopListeningOnLoop()
    {
        if (!listening)
            return;
        websocketpp::lib::error_code ignored;
        server.stop_listening(ignored);
        listening = false;
    }

    template <typename Condition> bool WaitFor(std::chrono::milliseconds wait, Condition condition)
    {
        // The condition runs with the mutex held, so it may read the state directly but must not
        // lock again. The result is the condition's last value: true at once if it already holds,
        // false after a timeout.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, wait, condition);
    }
};

ProbeServer::ProbeServer()
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.server.clear_access_channels(websocketpp::log::alevel::all);
    s.server.clear_error_channels(websocketpp::log::elevel::all);
    s.server.init_asio();
    s.server.set_reuse_addr(true);
    s.server.set_open_handler([&s](websocketpp::connection_hdl handle) {
        // One plug-in at a time: a second one would find the port closed.
        s.StopListeningOnLoop();
        const std::lock_guard lock(s.mutex);
        s.current = handle;
        s.connected = true;
        ++s.connections;
        s.changed.notify_all();
    });
    auto ended = [&s](websocketpp::connection_hdl handle) {
        const std::lock_guard lock(s.mutex);
        // The fail handler also runs for a connection that never opened. Comparing the handles
        // keeps such an end from clearing the current connection.
        if (s.current.lock() != handle.lock())
            return;
        s.current.reset();
        s.connected = false;
        s.changed.notify_all();
    };
    s.server.set_close_handler(ended);
    s.server.set_fail_handler(ended);
    s.server.set_message_handler(
        [&s](websocketpp::connection_hdl, WebSocketServer::message_ptr message) {
            Frame frame{
                message->get_opcode() == websocketpp::frame::opcode::text, message->get_payload()};
            // The handler is copied and called without the lock, so it may itself call Frames() or
            // SetFrameHandler().
            std::function<void(const Frame&)> handler;
            {
                const std::lock_guard lock(s.mutex);
                handler = s.frameHandler;
            }
            if (handler)
                handler(frame);
            // The frame is stored after the handler returns, so when WaitFrames() counts a frame,
            // its handler has already finished.
            const std::lock_guard lock(s.mutex);
            s.frames.push_back(std::move(frame));
            s.changed.notify_all();
        });
    // Keeps run() from returning while there is no connection or listener; it has to come before
    // the thread starts.
    s.server.start_perpetual();
    s.loop = std::thread([&s] { s.server.run(); });
}

ProbeServer::~ProbeServer()
{
    State& s = *state_;
    s.OnLoop([&s] {
        s.StopListeningOnLoop();
        s.server.stop_perpetual();
    });
    // Abandons an open connection: its socket closes with the server.
    s.server.stop();
    // The handlers refer to State, so the thread must end before State is destroyed.
    s.loop.join();
}

void ProbeServer::SetFrameHandler(std::function<void(const Frame&)> handler)
{
    const std::lock_guard lock(state_->mutex);
    state_->frameHandler = std::move(handler);
}

bool ProbeServer::Listen(uint16_t port)
{
    State& s = *state_;
    bool bound = false;
    s.OnLoop([&] {
        // An open listener counts as success, and the port asked for is then not compared with the
        // one in use.
        if (s.listening) {
            bound = true;
            return;
        }
        websocketpp::lib::error_code error;
        s.server.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
        if (!error)
            s.server.start_accept(error);
        if (error) {
            // Undoes a listen that succeeded before start_accept failed, so a later call can begin
            // afresh.
            websocketpp::lib::error_code ignored;
            s.server.stop_listening(ignored);
            return;
        }
        s.listening = true;
        bound = true;
    });
    return bound;
}

void ProbeServer::StopListening()
{
    state_->OnLoop([this] { state_->StopListeningOnLoop(); });
}

bool ProbeServer::Send(const std::string& payload, bool text)
{
    State& s = *state_;
    bool sent = false;
    s.OnLoop([&] {
        websocketpp::connection_hdl handle = s.Current();
        websocketpp::lib::error_code error;
        s.server.send(handle, payload,
            text ? websocketpp::frame::opcode::text : websocketpp::frame::opcode::binary, error);
        // True means that the library took the message for sending, not that the peer has received
        // it. Without a connection the result is false.
        sent = !error;
    });
    return sent;
}

bool ProbeServer::Close(std::chrono::milliseconds wait)
{
    State& s = *state_;
    s.OnLoop([&] {
        websocketpp::connection_hdl handle = s.Current();
        websocketpp::lib::error_code ignored;
        s.server.close(handle, websocketpp::close::status::normal, "", ignored);
    });
    // The wait happens outside OnLoop because the server's thread must be free to finish the
    // closing handshake and run the close handler.
    return WaitDisconnected(wait);
}

// Skips the closing handshake and returns without waiting for the state to change;
// WaitDisconnected() does that.
void ProbeServer::Drop()
{
    State& s = *state_;
    s.OnLoop([&] {
        websocketpp::connection_hdl handle = s.Current();
        websocketpp::lib::error_code error;
        WebSocketServer::connection_ptr connection = s.server.get_con_from_hdl(handle, error);
        if (error)
            return;
        // A zero linger time makes the close send a reset instead of a FIN.
        asio::ip::tcp::socket& socket = connection->get_raw_socket();
        socket.set_option(asio::socket_base::linger(true, 0), error);
        socket.close(error);
    });
}

void ProbeServer::PauseReading()
{
    State& s = *state_;
    s.OnLoop([&] {
        websocketpp::lib::error_code error;
        // Without a live connection this stores null, and ResumeReading() then has nothing to
        // resume.
        s.paused = s.server.get_con_from_hdl(s.Current(), error);
        if (!error)
            s.paused->pause_reading();
    });
}

void ProbeServer::ResumeReading()
{
    State& s = *state_;
    s.OnLoop([&] {
        if (s.paused)
            s.paused->resume_reading();
        s.paused.reset();
    });
}

bool ProbeServer::WaitConnected(std::chrono::milliseconds wait)
{
    return state_->WaitFor(wait, [this] { return state_->connected; });
}

// Also true at once if no plug-in has connected yet.
bool ProbeServer::WaitDisconnected(std::chrono::milliseconds wait)
{
    return state_->WaitFor(wait, [this] { return !state_->connected; });
}

// count is a total since construction, because frames are not cleared between waits or
// connections. After two frames, waiting for two more means passing 4.
bool ProbeServer::WaitFrames(size_t count, std::chrono::milliseconds wait)
{
    return state_->WaitFor(wait, [this, count] { return state_->frames.size() >= count; });
}

std::vector<ProbeServer::Frame> ProbeServer::Frames() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->frames;
}

// Counts every connection opened so far and does not fall when one ends, so a reconnect shows as
// 2.
int ProbeServer::Connections() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->connections;
}
