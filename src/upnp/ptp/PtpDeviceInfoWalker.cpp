/*
 * Decodes little-endian PTP data from a byte buffer. The field methods of PtpDataReader all
 * advance through take, which checks the bounds and keeps failing after the first field that does
 * not fit; readLe16 and readLe32 check nothing themselves. walkDeviceInfo uses the reader to
 * locate the DeviceInfo fields. Its spans point into the caller's bytes, so that buffer has to
 * outlive them.
 */
#include "upnp/ptp/PtpDeviceInfoWalker.h"

std::uint16_t readLe16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t readLe32(const std::uint8_t* at)
{
    // The top byte is cast before the shift, because as a promoted int it could reach the sign
    // bit.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

bool PtpDataReader::take(std::uint64_t n, const std::uint8_t** at)
{
    // at_ never exceeds length_, so this subtraction cannot wrap, while at_ + n could.
    if (!ok_ || n > length_ - at_) {
        ok_ = false;
        return false;
    }
    if (at != nullptr) {
        *at = bytes_ + at_;
    }
    at_ += static_cast<std::size_t>(n);
    return true;
}

bool PtpDataReader::skip(std::uint64_t n)
{
    return take(n, nullptr);
}

bool PtpDataReader::u8(std::uint8_t* value)
{
    const std::uint8_t* at = nullptr;
    if (!take(1, &at)) {
        return false;
    }
    *value = *at;
    return true;
}

bool PtpDataReader::u16(std::uint16_t* value)
{
    const std::uint8_t* at = nullptr;
    if (!take(2, &at)) {
        return false;
    }
    *value = readLe16(at);
    return true;
}

bool PtpDataReader::u32(std::uint32_t* value)
{
    const std::uint8_t* at = nullptr;
    if (!take(4, &at)) {
        return false;
    }
    *value = readLe32(at);
    return true;
}

bool PtpDataReader::string(std::uint32_t* count, const std::uint8_t** units)
{
    std::uint8_t c = 0;
    const std::uint8_t* first = nullptr;
    if (!u8(&c) || !take(2ull * c, &first)) {
        return false;
    }
    *count = c;
    *units = c == 0 ? nullptr : first;
    return true;
}

bool PtpDataReader::array(
    std::uint32_t elementSize, std::uint32_t* count, const std::uint8_t** elements)
{
    std::uint32_t n = 0;
    const std::uint8_t* first = nullptr;
    // The product is formed in 64 bits: 0x80000001 elements of 2 bytes would wrap to 2 in 32 bits
    // and pass the check.
    if (!u32(&n) || !take(static_cast<std::uint64_t>(n) * elementSize, &first)) {
        return false;
    }
    *count = n;
    *elements = n == 0 ? nullptr : first;
    return true;
}

PtpDeviceInfoFields walkDeviceInfo(const std::uint8_t* bytes, std::size_t length)
{
    PtpDeviceInfoFields fields;
    PtpDataReader in(bytes, length);
    auto string = [&](PtpDeviceInfoFields::Span& span) {
        span.present = in.string(&span.count, &span.first);
        return span.present;
    };
    // The order is fixed, since the length of the description decides where functionalMode begins.
    if (!in.u16(&fields.standardVersion) || !in.u32(&fields.vendorExtensionId)
        || !in.u16(&fields.vendorExtensionVersion) || !string(fields.vendorExtensionDesc)
        || !in.u16(&fields.functionalMode)) {
        return fields;
    }
    fields.headerPresent = true;
    for (PtpDeviceInfoFields::Span& span : fields.arrays) {
        span.present = in.array(2, &span.count, &span.first);
        if (!span.present) {
            return fields;
        }
    }
    for (PtpDeviceInfoFields::Span& span : fields.strings) {
        if (!string(span)) {
            return fields;
        }
    }
    return fields;
}

bool spanHoldsCode(const PtpDeviceInfoFields::Span& span, std::uint16_t code)
{
    // An absent span gives false without its null pointer being read.
    for (std::uint32_t i = 0; span.present && i < span.count; ++i) {
        if (readLe16(span.first + 2 * i) == code) {
            return true;
        }
    }
    return false;
}
