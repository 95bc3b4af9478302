// The only source that includes the WebSocket client, which builds as C++17 only.
#include "streamdeck/ESDConnectionManager.h"

#include "streamdeck/ESDBasePlugin.h"
#include "streamdeck/PendingImages.h"
#include "streamdeck/PluginEventDispatch.h"
#include "streamdeck/PluginMessages.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace {

using WebSocketClient = websocketpp::client<websocketpp::config::asio_client>;

// What waits here for a connection that does not keep up: the images of far more keys than any
// application shows.
constexpr size_t kMostPendingBytes = 1024 * 1024;
// What the WebSocket client may hold queued before further frames wait here instead: more than a
// push sends to all visible keys, so that a reading application gets each push at once.
constexpr size_t kMostQueuedBytes = 256 * 1024;
// How soon frames waiting for a connection that does not keep up look again.
constexpr long kDrainRetryMs = 10;

}  // namespace

struct ESDConnectionManager::Client {
    WebSocketClient endpoint;
    // What another thread's SetImage reads and writes: the handle is set once before the loop
    // starts, and frames wait only while the connection is open.
    std::mutex mutex;
    websocketpp::connection_hdl handle;
    bool open = false;
    PendingImages pending{kMostPendingBytes};
    // A drain is posted or its retry armed, and will take what waits.
    bool draining = false;

    void SetOpen(bool isOpen)
    {
        const std::lock_guard lock(mutex);
        open = isOpen;
        if (!open)
            pending.Clear();
    }

    // Writes one text frame; called on the loop thread only.
    void SendNow(const std::string& text)
    {
        websocketpp::connection_hdl target;
        {
            const std::lock_guard lock(mutex);
            target = handle;
        }
        websocketpp::lib::error_code ignored;
        endpoint.send(target, text, websocketpp::frame::opcode::text, ignored);
    }

    // Leaves the key's image to the loop thread, so that no caller ever waits on the connection's
    // locks, in place of an older one of the key that still waits.
    void Queue(const std::string& context, std::string text)
    {
        const std::lock_guard lock(mutex);
        if (!open)
            return;
        pending.Put(context, std::move(text));
        if (draining)
            return;
        draining = true;
        endpoint.get_io_service().post([this] { Drain(); });
    }

    // On the loop thread: hands the waiting frames to the WebSocket client while it keeps up
    // with them, and looks again shortly while it does not.
    void Drain()
    {
        for (;;) {
            std::optional<std::string> frame;
            websocketpp::connection_hdl target;
            {
                const std::lock_guard lock(mutex);
                websocketpp::lib::error_code error;
                WebSocketClient::connection_ptr connection
                    = endpoint.get_con_from_hdl(handle, error);
                if (!open || error) {
                    pending.Clear();
                    draining = false;
                    return;
                }
                if (connection->get_buffered_amount() > kMostQueuedBytes) {
                    endpoint.set_timer(
                        kDrainRetryMs, [this](const websocketpp::lib::error_code&) { Drain(); });
                    return;
                }
                frame = pending.Take();
                if (!frame) {
                    draining = false;
                    return;
                }
                target = handle;
            }
            websocketpp::lib::error_code ignored;
            endpoint.send(target, *frame, websocketpp::frame::opcode::text, ignored);
        }
    }
};

ESDConnectionManager::ESDConnectionManager(
    int32_t port, std::string pluginUUID, std::string registerEvent)
    : port_(port)
    , pluginUUID_(std::move(pluginUUID))
    , registerEvent_(std::move(registerEvent))
    , client_(std::make_unique<Client>())
{ }

ESDConnectionManager::~ESDConnectionManager() = default;

void ESDConnectionManager::SetPlugin(ESDBasePlugin* plugin)
{
    const std::lock_guard lock(pluginMutex_);
    plugin_ = plugin;
}

void ESDConnectionManager::Run()
{
    try {
        WebSocketClient& endpoint = client_->endpoint;
        endpoint.clear_access_channels(websocketpp::log::alevel::all);
        endpoint.clear_error_channels(websocketpp::log::elevel::all);
        websocketpp::lib::error_code error;
        endpoint.init_asio(error);
        if (error)
            return;
        endpoint.set_open_handler([this](websocketpp::connection_hdl) { OnOpen(); });
        endpoint.set_fail_handler([this](websocketpp::connection_hdl) { OnFail(); });
        endpoint.set_close_handler([this](websocketpp::connection_hdl) { OnClose(); });
        endpoint.set_message_handler([this](websocketpp::connection_hdl,
                                         WebSocketClient::message_ptr message) {
            OnMessage(message->get_opcode() == websocketpp::frame::opcode::text ? FrameKind::kText
                                                                                : FrameKind::kOther,
                message->get_payload());
        });
        // A port outside the TCP range takes the same road as a URI the client refuses.
        if (port_ < 1 || port_ > 65535)
            return;
        WebSocketClient::connection_ptr connection
            = endpoint.get_connection("ws://127.0.0.1:" + std::to_string(port_), error);
        if (error)
            return;
        {
            const std::lock_guard lock(client_->mutex);
            client_->handle = connection->get_handle();
        }
        endpoint.connect(connection);
        endpoint.run();
    } catch (...) { }
    client_->SetOpen(false);
}

void ESDConnectionManager::SetImage(const std::string& image, const std::string& context)
{
    try {
        client_->Queue(context, SetImageMessage(image, context));
    } catch (...) { }
}

void ESDConnectionManager::OnOpen()
{
    client_->SetOpen(true);
    try {
        client_->SendNow(RegistrationMessage(registerEvent_, pluginUUID_));
    } catch (...) { }
}

void ESDConnectionManager::OnFail()
{
    client_->SetOpen(false);
}

void ESDConnectionManager::OnClose()
{
    client_->SetOpen(false);
}

void ESDConnectionManager::OnMessage(FrameKind kind, const std::string& text)
{
    if (kind != FrameKind::kText)
        return;
    try {
        std::optional<PluginEvent> event = ParsePluginEvent(text);
        if (!event)
            return;
        ESDBasePlugin* plugin;
        {
            const std::lock_guard lock(pluginMutex_);
            plugin = plugin_;
        }
        if (plugin)
            DispatchPluginEvent(*event, *plugin);
    } catch (...) { }
}
