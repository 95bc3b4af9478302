#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// simcam's own little-endian writer and reader of PTP/IP packets and PTP data sets, kept apart
// from the library under test so that a fault in one is not hidden by the same fault in the
// other.
namespace simcam {

class WireWriter {
public:
    WireWriter& u8(std::uint8_t value);
    WireWriter& u16(std::uint16_t value);
    WireWriter& u32(std::uint32_t value);
    WireWriter& u64(std::uint64_t value);
    WireWriter& bytes(const void* data, std::size_t size);
    // A PTP string: u8 count of UTF-16 units with the null, the units, the null; "" is one 0.
    WireWriter& ptpString(const std::string& text);
    WireWriter& u16Array(const std::vector<std::uint16_t>& values);
    WireWriter& u32Array(const std::vector<std::uint32_t>& values);
    // Writes the total length into the first four bytes.
    void patchLength();

    std::vector<std::uint8_t>& data() { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    std::vector<std::uint8_t> data_;
};

// Reads fields in order; a read beyond the end gives 0 and marks the reader failed.
class WireReader {
public:
    WireReader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    { }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string ptpString();
    void skip(std::size_t n);
    std::size_t left() const { return ok_ ? size_ - at_ : 0; }
    bool ok() const { return ok_; }

private:
    bool take(std::size_t n);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::string toHex(const std::uint8_t* data, std::size_t size);

}  // namespace simcam
