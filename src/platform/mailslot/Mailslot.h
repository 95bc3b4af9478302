#pragma once

#include "platform/sync/ObjectName.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Our stand-in for a Windows mailslot: a one-way message queue with one reader, its creator, and
// any number of writers. The name is "\\.\mailslot\" followed by the slot's name (the prefix may
// be left out), compared without regard to ASCII case. Each write is one message, delivered whole
// or not at all, up to 16 MiB; the reader learns each message's sender (process and user). Calls
// set Win32::GetLastError().
//
// A slot is a folder under /dev/shm/oxw-mailslot; a message is a file made complete under a
// hidden name and then renamed into place, so a reader never sees part of one; the hidden name
// has a random part, and only the writer and the slot's reader may read either. Who may write
// follows the slot's security: its creator's user (and root), or everyone.
//
// The folders live where every user may make one, so none is taken on its name alone: the root
// folder must be root's or the user's own with mode 1777 (root makes anew one that is not); a
// slot folder is one only when it is its creator's, of a slot's mode, with an owner record that
// names a running process of that user. Root's slots are its own: a folder of another user under
// the name root creates is moved aside, and a writer writes only into a slot of root or of its
// own user.
//
// Whoever may write into a slot may also put there what is no message (a folder, a link, a file
// above the slot's limit): the reader takes such an entry out of the slot as itself, before it
// reads anything of it.
//
// Whatever others plant, the reader lists the folder once and keeps what it found as a backlog in
// name order, taking in the entries the folder's notifications announce after it; the folder is
// listed again only when notifications were lost. A listing takes out what is under a writer's
// temporary name but no file, which no writer makes.

struct MailslotSender {
    int32_t pid = 0;
    uint32_t uid = 0;
};

inline constexpr uint32_t kMailslotWaitForever = 0xFFFFFFFF;
inline constexpr uint32_t kMailslotNoMessage = 0xFFFFFFFF;
inline constexpr uint32_t kMailslotMaxMessage = 16u << 20;

struct MailslotInfo {
    uint32_t maxMessageSize = 0;
    uint32_t nextSize = kMailslotNoMessage;
    uint32_t messageCount = 0;
    uint32_t readTimeout = 0;
};

// The reading end, owned by its creator; the slot ends with it.
class Mailslot {
public:
    // maxMessageSize 0: no limit but our 16 MiB. ERROR_ALREADY_EXISTS (183) when the slot exists.
    static std::unique_ptr<Mailslot> Create(const ObjectName& name, uint32_t maxMessageSize,
        uint32_t readTimeoutMs, ObjectSecurity security = ObjectSecurity::Default);

    ~Mailslot();
    Mailslot(const Mailslot&) = delete;
    Mailslot& operator=(const Mailslot&) = delete;

    bool GetInfo(MailslotInfo& info);
    void SetReadTimeout(uint32_t readTimeoutMs) { readTimeout_ = readTimeoutMs; }

    // Takes the oldest message, waiting up to the read time-out for one: false with
    // ERROR_SEM_TIMEOUT (121) when none came.
    bool Read(std::vector<uint8_t>& message, MailslotSender* sender = nullptr);
    // The same into a caller's buffer; a larger message stays in the slot and the call fails with
    // ERROR_INSUFFICIENT_BUFFER (122).
    bool Read(
        void* buffer, uint32_t capacity, uint32_t& bytesRead, MailslotSender* sender = nullptr);

    // The owner's stop, from any thread: a read that waits, or that is busy taking out entries
    // that are no messages, and every read after it fail with ERROR_OPERATION_ABORTED (995).
    void Stop();

    const std::string& Folder() const { return folder_; }

private:
    // The oldest message, open for reading.
    struct Message {
        std::string file;
        int fd = -1;
        uint32_t size = 0;
        uint32_t uid = 0;
    };

    Mailslot(std::string folder, int folderFd, uint32_t maxMessageSize, uint32_t readTimeout);
    // Lists the folder into the backlog, which it replaces, and takes out what is under a
    // writer's temporary name but no file; caller holds mutex_.
    void ListFolder();
    // Adds to the backlog the entries announced since the last look, or, when announcements were
    // lost, has the folder listed; caller holds mutex_.
    void TakeAnnouncements();
    // Opens the oldest message, taking out of the slot every older entry that is no message;
    // false when none waits or the slot is stopped. count receives the number of messages in the
    // backlog but those taken out.
    bool OpenOldest(Message& next, uint32_t* count);
    // Takes an entry out of the slot as itself: removed, or, a folder that holds something,
    // moved aside under a name no listing takes for a message.
    void Discard(const std::string& file) const;
    bool WaitForMessage(Message& next);
    // Reads the opened message whole into `into` (its size) and removes it; false when the file
    // held less.
    bool Take(Message& next, void* into, MailslotSender* sender);

    const std::string folder_;
    // The folder made for the slot: messages are listed and taken through it, never by the
    // name, which could come to hold another folder.
    const int folderFd_;
    const uint32_t maxMessageSize_;
    uint32_t readTimeout_;
    int notify_ = -1;
    std::mutex mutex_;
    // The names of the entries named as messages, oldest first: the last listing and what was
    // announced after it, but those taken.
    std::set<std::string> backlog_;
    // Cleared when the backlog may lack an entry: before the first listing, when announcements
    // were lost, and when it runs out with nothing announced.
    bool listed_ = false;
    // Written by Stop to wake a waiting read.
    int wake_ = -1;
    std::atomic<bool> stopped_{false};
};

// A writing end of an existing slot.
class MailslotWriter {
public:
    // ERROR_FILE_NOT_FOUND (2) when no slot of the name exists (or its creator has ended, the
    // folder of the name is none of a slot, or the slot is neither root's nor this user's);
    // ERROR_ACCESS_DENIED (5) when its security keeps this user out.
    static std::unique_ptr<MailslotWriter> Open(const ObjectName& name);

    ~MailslotWriter();
    MailslotWriter(const MailslotWriter&) = delete;
    MailslotWriter& operator=(const MailslotWriter&) = delete;

    // One message. Fails with ERROR_INVALID_PARAMETER (87) above the slot's limit and
    // ERROR_FILE_NOT_FOUND when the slot has ended.
    bool Write(const void* data, std::size_t size);

private:
    MailslotWriter(int folder, uint32_t maxMessageSize)
        : folder_(folder)
        , maxMessageSize_(maxMessageSize)
    { }

    // The slot's folder as Open checked it (O_PATH); every message goes through it.
    const int folder_;
    const uint32_t maxMessageSize_;
};

// The slot folder of a name; empty for a name that cannot be one.
std::string MailslotFolder(const ObjectName& name);
