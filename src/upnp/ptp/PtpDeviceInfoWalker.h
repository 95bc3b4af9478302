#pragma once

#include <cstddef>
#include <cstdint>

// Reads a PTP data set field by field, never past its length: integers little-endian, a string
// as its count byte and that many UTF-16LE code units, an array as a 32-bit count and that many
// elements. A field that would run past the end fails, and so does every later one.
class PtpDataReader {
public:
    PtpDataReader(const std::uint8_t* bytes, std::size_t length)
        : bytes_(bytes)
        , length_(bytes == nullptr ? 0 : length)
    { }

    bool ok() const { return ok_; }
    std::size_t offset() const { return at_; }
    bool skip(std::uint64_t n);
    bool u8(std::uint8_t* value);
    bool u16(std::uint16_t* value);
    bool u32(std::uint32_t* value);
    // The count and the first code unit (null for 0).
    bool string(std::uint32_t* count, const std::uint8_t** units);
    // The element count and the first element (null for 0).
    bool array(std::uint32_t elementSize, std::uint32_t* count, const std::uint8_t** elements);

private:
    bool take(std::uint64_t n, const std::uint8_t** at);

    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The fields of a DeviceInfo data set (ISO 15740), in their order.
struct PtpDeviceInfoFields {
    struct Span {
        std::uint32_t count = 0;
        const std::uint8_t* first = nullptr;
        bool present = false;
    };
    std::uint16_t standardVersion = 0;
    std::uint32_t vendorExtensionId = 0;
    std::uint16_t vendorExtensionVersion = 0;
    Span vendorExtensionDesc;
    std::uint16_t functionalMode = 0;
    bool headerPresent = false;
    // OperationsSupported, EventsSupported, DevicePropertiesSupported, CaptureFormats,
    // ImageFormats.
    Span arrays[5];
    // Manufacturer, Model, DeviceVersion, SerialNumber.
    Span strings[4];
};

enum class PtpDeviceInfoArray { Operations, Events, DeviceProps, CaptureFormats, ImageFormats };
enum class PtpDeviceInfoString { Manufacturer, Model, DeviceVersion, SerialNumber };

// Walks as far as the data set holds whole fields; the fields after the first broken one are
// absent.
PtpDeviceInfoFields walkDeviceInfo(const std::uint8_t* bytes, std::size_t length);

// Whether a 16-bit code is among an array's elements.
bool spanHoldsCode(const PtpDeviceInfoFields::Span& span, std::uint16_t code);

std::uint16_t readLe16(const std::uint8_t* at);
std::uint32_t readLe32(const std::uint8_t* at);
