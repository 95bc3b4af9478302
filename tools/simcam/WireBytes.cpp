/*
 * Turns numbers, byte blocks, strings and arrays into little-endian bytes and back. The writer
 * appends to one growing buffer, and its wider writes are built from the narrower ones, so byte
 * order is settled in the 16-bit step. The reader mirrors this over memory it does not own, which
 * must outlive it. Once a read fails, later ones fail too, so a caller can read a whole record and
 * check ok() once at the end.
 */
#include "WireBytes.h"

#include <cstdio>

namespace simcam {

WireWriter& WireWriter::u8(std::uint8_t value)
{
    data_.push_back(value);
    return *this;
}

WireWriter& WireWriter::u16(std::uint16_t value)
{
    data_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

WireWriter& WireWriter::u32(std::uint32_t value)
{
    u16(static_cast<std::uint16_t>(value & 0xFFFF));
    return u16(static_cast<std::uint16_t>(value >> 16));
}

WireWriter& WireWriter::u64(std::uint64_t value)
{
    u32(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    return u32(static_cast<std::uint32_t>(value >> 32));
}

WireWriter& WireWriter::bytes(const void* data, std::size_t size)
{
    const auto* at = static_cast<const std::uint8_t*>(data);
    data_.insert(data_.end(), at, at + size);
    return *this;
}

WireWriter& WireWriter::ptpString(const std::string& text)
{
    if (text.empty()) {
        return u8(0);
    }
    // The count byte includes the closing null, so at most 254 characters fit: 254 + 1 = 255. "M1"
    // becomes 03, 4D 00, 31 00, 00 00.
    const std::string cut = text.substr(0, 254);
    u8(static_cast<std::uint8_t>(cut.size() + 1));
    // The unsigned type keeps bytes from 0x80 up from being sign-extended into units such as
    // 0xFFE9.
    for (unsigned char c : cut) {
        u16(c);
    }
    return u16(0);
}

WireWriter& WireWriter::u16Array(const std::vector<std::uint16_t>& values)
{
    u32(static_cast<std::uint32_t>(values.size()));
    for (std::uint16_t value : values) {
        u16(value);
    }
    return *this;
}

WireWriter& WireWriter::u32Array(const std::vector<std::uint32_t>& values)
{
    u32(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t value : values) {
        u32(value);
    }
    return *this;
}

void WireWriter::patchLength()
{
    // Overwrites bytes, so a four-byte placeholder must have been written first. A length of 300
    // (0x12C) is stored as 2C 01 00 00.
    const auto length = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4 && i < static_cast<int>(data_.size()); ++i) {
        data_[i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
}

bool WireReader::take(std::size_t n)
{
    // at_ never passes size_, so the subtraction cannot wrap, whereas at_ + n could for a huge n.
    if (!ok_ || n > size_ - at_) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t WireReader::u8()
{
    if (!take(1)) {
        return 0;
    }
    return data_[at_++];
}

std::uint16_t WireReader::u16()
{
    if (!take(2)) {
        return 0;
    }
    const auto value = static_cast<std::uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return value;
}

std::uint32_t WireReader::u32()
{
    // Separate statements fix the order of the two reads; within one expression the compiler could
    // choose either first.
    const std::uint32_t low = u16();
    const std::uint32_t high = u16();
    return low | (high << 16);
}

std::uint64_t WireReader::u64()
{
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return low | (high << 32);
}

std::string WireReader::ptpString()
{
    const std::uint8_t count = u8();
    std::string text;
    // Stops at the first failed read, so a count larger than the data ends early.
    for (std::uint8_t i = 0; i < count && ok_; ++i) {
        const std::uint16_t unit = u16();
        if (unit != 0) {
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
    }
    return text;
}

void WireReader::skip(std::size_t n)
{
    if (take(n)) {
        at_ += n;
    }
}

std::string toHex(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    text.reserve(size * 2);
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        text += two;
    }
    return text;
}

}  // namespace simcam
