#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ESDBasePlugin;

// The plug-in's one WebSocket connection to the Stream Deck application on the loopback address:
// registers when it opens, hands every event to the plug-in and carries key images back. The
// WebSocket client lives behind this header, so that only this class's source depends on it.
class ESDConnectionManager {
public:
    enum class FrameKind { kText, kOther };

    ESDConnectionManager(int32_t port, std::string pluginUUID, std::string registerEvent);
    ~ESDConnectionManager();
    ESDConnectionManager(const ESDConnectionManager&) = delete;
    ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

    // Not owned; set before Run.
    void SetPlugin(ESDBasePlugin* plugin);

    // Connects and runs the event loop on the calling thread until the connection has failed or
    // closed, or at once when it cannot be made. Never reconnects.
    void Run();

    // Sends one set-image message for the key while the connection is open, nothing otherwise.
    // May be called from any thread: it only queues the frame, which the event loop writes; while
    // the application does not keep up, a newer image of a key takes the place of the one still
    // waiting.
    void SetImage(const std::string& image, const std::string& context);

    // The connection's events, on the thread that runs Run.
    void OnOpen();
    void OnFail();
    void OnClose();
    void OnMessage(FrameKind kind, const std::string& text);

private:
    struct Client;

    const int32_t port_;
    const std::string pluginUUID_;
    const std::string registerEvent_;
    std::mutex pluginMutex_;
    ESDBasePlugin* plugin_ = nullptr;
    std::unique_ptr<Client> client_;
};
