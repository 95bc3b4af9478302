#pragma once

#include "platform/FileMapping.h"

#include <cstdint>
#include <string>
#include <vector>

// Plays the service's render thread for one scene: creates the scene's shared-memory frame ring
// and publishes frames into it, or breaks it the ways a writer can: stops in the middle of a
// frame, announces a frame size the ring does not hold, or shrinks the section under its readers.
class SceneWriter {
public:
    // A well-formed ring for width x height BGRA frames, with no frame yet.
    SceneWriter(int32_t sceneId, int32_t width, int32_t height);
    // A ring whose header says frameSize bytes per frame, in a section of sectionSize bytes.
    SceneWriter(
        int32_t sceneId, int32_t width, int32_t height, int32_t frameSize, uint64_t sectionSize);
    // Removes the section's name; readers that map it keep their view.
    ~SceneWriter();
    SceneWriter(const SceneWriter&) = delete;
    SceneWriter& operator=(const SceneWriter&) = delete;

    // The pixels of a frame whose every byte is value.
    std::vector<uint8_t> Solid(uint8_t value) const;
    // Publishes the next frame: pixels into its slot, then its number into the header.
    void WriteFrame(const std::vector<uint8_t>& pixels);
    void WriteFrame(uint8_t value) { WriteFrame(Solid(value)); }
    // Writes half of the next frame's pixels and stops, as a writer that dies mid-frame.
    void DieMidFrame(uint8_t value);
    // Stores a frame number without writing pixels.
    void SetFrameNumber(int32_t frameNumber);
    // Writes bytes at an offset of the section, for tests that lay frames out by hand.
    void WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);
    // Cuts the section down to size bytes.
    bool Truncate(uint64_t size);

    int32_t NextFrameNumber() const { return next_; }
    int32_t FrameSize() const { return frameSize_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    FileMapping mapping_;
    int32_t frameSize_ = 0;
    int32_t next_ = 0;
};
