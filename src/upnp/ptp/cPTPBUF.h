#pragma once

#include <cstdint>

// A data buffer of one PTP command: header room in front of the payload (38 bytes for data going
// to the camera, 30 for data coming from it), the payload's capacity, and what the last command
// left in it: the payload size received and the transport result.
class cPTPBUF {
public:
    static constexpr std::uint32_t kDataOutHeaderRoom = 38;
    static constexpr std::uint32_t kDataInHeaderRoom = 30;

    explicit cPTPBUF(std::uint32_t headerRoom)
        : headerRoom_(headerRoom)
    { }
    ~cPTPBUF();
    cPTPBUF(const cPTPBUF&) = delete;
    cPTPBUF& operator=(const cPTPBUF&) = delete;

    // Frees the previous block and allocates room for the header and n payload bytes, zeroed;
    // the payload's start, or null when the memory cannot be had.
    std::uint8_t* allocate(std::uint64_t n);

    std::uint8_t* block() const { return block_; }
    std::uint8_t* payload() const { return block_ == nullptr ? nullptr : block_ + headerRoom_; }
    std::uint32_t headerRoom() const { return headerRoom_; }
    std::uint64_t capacity() const { return capacity_; }

    std::uint64_t received = 0;
    std::uint32_t transportResult = 0;

private:
    std::uint8_t* block_ = nullptr;
    std::uint32_t headerRoom_;
    std::uint64_t capacity_ = 0;
};
