#pragma once

#include "service/sources/InputStream.h"
#include "service/sources/InputStreamImage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oxwservice::common::protobuf {
class APICommand;
class APIResponse;
}  // namespace oxwservice::common::protobuf

// Owns the service's input streams in 32 slots indexed by the stream id, opens and closes their
// channels, and keeps each stream but screen captures in a file of its own ("inputStream" and the
// id in the data folder's InputStream folder), so the user's watermarks, pictures, animations
// and texts survive a restart.
class InputStreamManager {
public:
    static constexpr int32_t kSlotCount = 32;
    // First four bytes of an input-stream file in the current format.
    static constexpr uint32_t kFileMagic = 0xDF5CB650;

    // The command API's create handler: a saved input stream comes back through the same steps as
    // a new one. The flag tells it the command was read from a file.
    using CreateHandler = std::function<void(const oxwservice::common::protobuf::APICommand&,
        oxwservice::common::protobuf::APIResponse&, bool fromFile)>;

    InputStreamManager();
    ~InputStreamManager();
    InputStreamManager(const InputStreamManager&) = delete;
    InputStreamManager& operator=(const InputStreamManager&) = delete;

    void SetCreateHandler(CreateHandler handler);

    // On success the stream owns the image (moved out); on failure the caller keeps it.
    bool CreateInputStream(int32_t id, bool singleFrame, int32_t kind, InputStreamImage& image);
    void DestroyInputStream(int32_t id);
    void DestroyAllInputStreams();
    InputStream* GetInputStream(int32_t id);
    // Appends every existing stream in id order.
    void GetInputStreams(std::vector<InputStream*>* list);
    // Opens the stream's channel for processes of the user that asked.
    bool StartInputStream(int32_t id, uint32_t peerUser);
    bool StopInputStream(int32_t id);

    // Every id; true when no file was corrupt.
    bool LoadInputStreams();
    // Every existing stream written in place, then the files of the ids that hold no stream, or a
    // stream that writes none (a screen capture), removed; true when each stream was saved. A
    // stream's saved copy stands until its new one replaces it, so a crash meanwhile loses none,
    // and a stream whose write failed keeps it.
    bool SaveInputStreams();
    // The streams whose last save failed, written again (the service's stop); true when all were.
    bool SaveUnsavedInputStreams();
    // A missing file is no failure.
    bool LoadInputStream(int32_t id);
    bool LoadInputStream_Legacy(int32_t id, const std::wstring& path);
    // True also when the stream writes no file (a screen capture, an animation without frames).
    bool SaveInputStream(int32_t id);
    // True once no file of the stream is left; a stream still in its slot then writes none again
    // until it is destroyed, so that a save racing its destruction cannot bring the file back.
    bool DeleteInputStream(int32_t id);

private:
    static bool IsValidId(int32_t id) { return id >= 0 && id < kSlotCount; }
    // The stream of a slot; an invalid id or a free slot logs the operation's warning, with
    // `missing` ("does not exist") for the free slot.
    std::shared_ptr<InputStream> Lookup(
        const std::string& operation, int32_t id, const std::string& missing);
    // The stream of a slot, logged as GetInputStream logs it; a save holds it so that a stream
    // destroyed meanwhile lives until the save is done.
    std::shared_ptr<InputStream> HoldInputStream(int32_t id);
    enum class SaveResult { Written, NoFile, Failed };
    // Locked by the caller: the file mutex.
    SaveResult SaveInputStreamLocked(int32_t id);
    // SaveInputStreamLocked, the stream then marked unsaved when its save failed.
    SaveResult SaveAndMarkLocked(int32_t id);
    bool LoadInputStreamLocked(int32_t id);
    // The legacy file at the path, read already: nothing when it could not be.
    bool LoadLegacyLocked(
        int32_t id, const std::wstring& path, const std::optional<std::string>& content);
    bool DeleteInputStreamLocked(int32_t id);

    // Taken before the slot mutex when both are held.
    std::mutex fileMutex_;
    std::mutex slotMutex_;
    std::array<std::shared_ptr<InputStream>, kSlotCount> slots_;
    // Under the slot mutex: the stream of the slot holds a change its file lacks, since its last
    // save failed.
    std::array<bool, kSlotCount> unsaved_{};
    // Under the slot mutex: the file of the slot's stream is deleted, the stream about to go.
    std::array<bool, kSlotCount> withdrawn_{};
    CreateHandler createHandler_;
};
