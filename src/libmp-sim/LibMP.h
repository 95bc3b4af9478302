#pragma once

#include <cstdint>

// The MediaPipe wrapper's graph object: a graph built from its configuration text, fed with
// images on one input stream, whose output streams are read as packets. Create reports failure
// by throwing; the other calls answer false. Output packets belong to the caller until
// DeletePacket.
class __attribute__((visibility("default"))) LibMP {
public:
    // A graph built from the configuration text (protobuf text format) whose input stream
    // `inputStream` takes the pushed images. Throws std::runtime_error on failure.
    static LibMP* Create(const char* graph, const char* inputStream);

    virtual ~LibMP() = default;
    // Collects the packets of one output stream; before Start only.
    virtual bool AddOutputStream(const char* outputStream) = 0;
    virtual bool Start() = 0;
    // Pushes one image (copied) into the input stream; format 2 is SRGBA (four 8-bit channels
    // red, green, blue, alpha), rows packed.
    virtual bool Process(const uint8_t* data, int width, int height, int imageFormat) = 0;
    // Waits until no packet is queued or in work; false when the graph has failed.
    virtual bool WaitUntilIdle() = 0;
    // The newest packet of a collected output stream, or null when it has none.
    virtual const void* GetOutputPacket(const char* outputStream) = 0;

    // Writes the packet's image as one float per pixel, width x height values, row by row;
    // false for a null packet, one that holds no image, or one whose image could not be scaled
    // (the destination then holds nothing usable).
    static bool WriteOutputImage(float* destination, const void* packet);
    static void DeletePacket(const void* packet);

protected:
    LibMP() = default;
    LibMP(const LibMP&) = delete;
    LibMP& operator=(const LibMP&) = delete;
};
