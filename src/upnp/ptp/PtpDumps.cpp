/*
 * Writes PTP replies to the debug log, with one function for each data set layout. Rows of the
 * operation table point at these functions, so they share one signature and leave the arguments
 * they do not use unnamed. dumpSendObjectInfoReply reads response parameters from the block's
 * header; the others start with receivedPayload, which limits the length to what is there and logs
 * a failure when there is nothing. The buffers are only read.
 */
#include "upnp/ptp/PtpDumps.h"

#include "platform/TextEncoding.h"
#include "upnp/log/dbgOut.h"
#include "upnp/ptp/PtpDeviceInfoWalker.h"
#include "upnp/ptp/cPTPBUF.h"

#include <algorithm>
#include <optional>

namespace {

struct NamedValue {
    std::uint32_t value;
    const char* name;
};

// Each table ends with its end row and then the default row, whose name a value without one
// prints with.
constexpr std::uint32_t kEndRow = 0xFFFFFFFF;
constexpr const char* kNotFound = "(not found)";

const NamedValue kFunctionalModes[]
    = {{0, "Standard Mode"}, {1, "Sleep State"}, {kEndRow, nullptr}, {0, kNotFound}};
const NamedValue kCustomizeKinds[] = {{0, "OpeningImage"}, {1, "Openingsound"}, {2, "ShutterSound"},
    {3, "ClickSound"}, {4, "SelfSound"}, {kEndRow, nullptr}, {0, kNotFound}};
const NamedValue kCustomizeFormats[]
    = {{1, "BJPEG_411"}, {2, "WAVE_811M"}, {kEndRow, nullptr}, {0, kNotFound}};

// The loop ends at the row with both kEndRow and a null name, and the row after it supplies the
// answer. Functional mode 2 matches neither 0 nor 1, so it gives "(not found)". A table without
// both closing rows would be read past its end.
const char* nameOf(const NamedValue* table, std::uint32_t value)
{
    for (; table->value != kEndRow || table->name != nullptr; ++table) {
        if (table->value == value && table->name != nullptr) {
            return table->name;
        }
    }
    return (table + 1)->name;
}

struct Payload {
    const std::uint8_t* bytes;
    std::size_t length;
};

// The payload that arrived and fits the buffer; nothing after the two lines of a command that
// received none.
std::optional<Payload> receivedPayload(const char* name, const cPTPBUF* dataIn)
{
    // A null dataIn counts as nothing received, so the test below returns before the pointer is
    // used.
    const std::uint64_t received
        = dataIn == nullptr ? 0 : std::min<std::uint64_t>(dataIn->received, dataIn->capacity());
    if (received == 0 || dataIn->payload() == nullptr) {
        dbgOut("cmd_dbgout |[%s]", name);
        dbgOut("cmd_dbgout |[%s]   [FAILED]", name);
        return std::nullopt;
    }
    return Payload{dataIn->payload(), static_cast<std::size_t>(received)};
}

void stringLine(const char* name, const char* label, const PtpDeviceInfoFields::Span& span)
{
    // The temporary string behind c_str() lives until the dbgOut call ends, so the pointer holds
    // for that call.
    dbgOut("cmd_dbgout |[%s]%s : \"%s\"", name, label,
        span.present ? ptpUnitsText(span.first, span.count).c_str() : "");
}

}  // namespace

// Stops at the first null unit, after count units or after 255, whichever comes first; null units
// give an empty string. Control characters become question marks, so a line break in a camera's
// text cannot split a log line.
std::string ptpUnitsText(const std::uint8_t* units, std::uint32_t count)
{
    std::wstring text;
    for (std::uint32_t i = 0; units != nullptr && i < count && i < 255; ++i) {
        const std::uint16_t unit = readLe16(units + 2 * i);
        if (unit == 0) {
            break;
        }
        text.push_back(unit < 0x20 || unit == 0x7F ? L'?' : static_cast<wchar_t>(unit));
    }
    return WideToUtf8(text);
}

void dumpDeviceInfo(const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    const PtpDeviceInfoFields f = walkDeviceInfo(bytes, length);
    // A payload that breaks off before the end of the header prints no fields, while one that
    // breaks off later prints the whole fields before the break.
    if (!f.headerPresent) {
        dbgOut("cmd_dbgout |[%s]   [FAILED]", name);
        return;
    }
    dbgOut("cmd_dbgout |[%s]StandardVersion : 0x%.4x", name, f.standardVersion);
    dbgOut("cmd_dbgout |[%s]VenderExtensionID : 0x%.8x", name, f.vendorExtensionId);
    dbgOut("cmd_dbgout |[%s]VenderExtentionVersion : 0x%.4x", name, f.vendorExtensionVersion);
    stringLine(name, "VenderExtensionDesc", f.vendorExtensionDesc);
    dbgOut("cmd_dbgout |[%s]FunctionalMode : 0x%.4x (%s)", name, f.functionalMode,
        nameOf(kFunctionalModes, f.functionalMode));
    static const char* const arrayLabels[] = {"OperationSupported", "EventsSupported",
        "DevicePropertiesSupported", "CaptureFormats", "ImageFormats"};
    for (int i = 0; i < 5; ++i) {
        const PtpDeviceInfoFields::Span& span = f.arrays[i];
        // walkDeviceInfo stops at the first array that does not fit, so nothing after it, the
        // strings included, has been read.
        if (!span.present) {
            return;
        }
        dbgOut("cmd_dbgout |[%s]%s : %u", name, arrayLabels[i], span.count);
        // No bounds check is needed: an array is marked present only after all its 2-byte elements
        // were found to lie within the payload.
        for (std::uint32_t k = 0; k < span.count; ++k) {
            dbgOut("cmd_dbgout |[%s]  0x%.4x", name, readLe16(span.first + 2 * k));
        }
    }
    static const char* const stringLabels[]
        = {"Manufacturer", "Model", "DeviceVersion", "SerialNumber"};
    for (int i = 0; i < 4 && f.strings[i].present; ++i) {
        stringLine(name, stringLabels[i], f.strings[i]);
    }
}

void dumpObjectInfoFileName(
    const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    PtpDataReader in(bytes, length);
    std::uint32_t count = 0;
    const std::uint8_t* units = nullptr;
    // The file name follows 52 bytes of fixed-size ObjectInfo fields, so a payload of 52 bytes or
    // fewer has no count byte and logs a failure.
    if (!in.skip(52) || !in.string(&count, &units)) {
        dbgOut("cmd_dbgout |[%s]Filename :   [FAILED]", name);
        return;
    }
    dbgOut("cmd_dbgout |[%s]Filename : \"%s\"", name, ptpUnitsText(units, count).c_str());
}

// The ids come back as response parameters and not as payload, so the test is for the block and
// not for received bytes. Offsets 10, 14 and 18 are the ones ptpSendObjectInfo copies into its
// replies.
void dumpSendObjectInfoReply(
    const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    if (dataIn == nullptr || dataIn->block() == nullptr) {
        dbgOut("cmd_dbgout |[%s]", name);
        dbgOut("cmd_dbgout |[%s]   [FAILED]", name);
        return;
    }
    const std::uint8_t* header = dataIn->block();
    dbgOut("cmd_dbgout |[%s]StorageID : 0x%.8x", name, readLe32(header + 10));
    dbgOut("cmd_dbgout |[%s]Parent ObjHdl : 0x%.8x", name, readLe32(header + 14));
    dbgOut("cmd_dbgout |[%s]ObjHdl : 0x%.8x", name, readLe32(header + 18));
}

void dumpHandleArray(const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    PtpDataReader in(bytes, length);
    std::uint32_t count = 0;
    const std::uint8_t* handles = nullptr;
    // The array is taken whole or not at all: a count of 3 needs 4 + 3 * 4 = 16 bytes, and a
    // shorter payload logs a failure without any handles.
    if (!in.array(4, &count, &handles)) {
        dbgOut("cmd_dbgout |[%s]count :   [FAILED]", name);
        return;
    }
    dbgOut("cmd_dbgout |[%s]count : %u", name, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        dbgOut("cmd_dbgout |[%s]  0x%.8x", name, readLe32(handles + 4 * i));
    }
}

void dumpObjectList(const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    constexpr std::size_t kEntry = 28;
    // The entry count is a response parameter in the block's header, not part of the payload. With
    // 5 announced and 84 bytes received, 84 / 28 allows 3 entries, while the count line still
    // shows 5.
    const std::uint32_t announced = readLe32(dataIn->block() + 10);
    // The camera's count never takes more entries than arrived.
    const std::uint32_t count
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(announced, length / kEntry));
    dbgOut("cmd_dbgout |[%s]count : %u", name, announced);
    dbgOut("cmd_dbgout |[%s]  No  : [---FileName--] size    atb  objHdl   objFmt", name);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry holds the handle at 0, the format at 4, the attribute byte at 6, the size at 7
        // and a 13-byte name from 15 up to its end at 28. The size is unaligned, which reading it
        // byte by byte allows.
        const std::uint8_t* entry = bytes + i * kEntry;
        char fileName[14];
        for (int k = 0; k < 13; ++k) {
            const std::uint8_t c = entry[15 + k];
            fileName[k] = c == 0 ? '\0' : (c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c));
        }
        // A name may fill all 13 bytes without a null, so the terminator needs a fourteenth.
        fileName[13] = '\0';
        dbgOut("cmd_dbgout |[%s]  %4u: [%-13s] %.8x %.2x %.8x %.4x", name, i, fileName,
            readLe32(entry + 7), entry[6], readLe32(entry), readLe16(entry + 4));
    }
}

void dumpCustomizeSpec(
    const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    static const char* const labels[]
        = {"versionID", "maxAreaSize", "itemNum", "customNum", "startNum"};
    PtpDataReader in(bytes, length);
    // The values are consecutive 32-bit words in label order, 20 bytes in all, which is the
    // default size in the operation's table row. A shorter payload prints just the values that
    // arrived whole.
    for (const char* label : labels) {
        std::uint32_t v = 0;
        if (!in.u32(&v)) {
            return;
        }
        dbgOut("cmd_dbgout |[%s]%s : 0x%.8x", name, label, v);
    }
}

void dumpCustomizeItems(
    const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t*)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    // The division drops an incomplete item at the end: 40 bytes give 2 items and leave 8 bytes
    // unread.
    for (std::size_t i = 0; i < length / 16; ++i) {
        const std::uint8_t* item = bytes + 16 * i;
        const std::uint32_t kind = readLe32(item);
        const std::uint32_t format = readLe32(item + 12);
        dbgOut("cmd_dbgout |[%s]kindID : %u (%s)", name, kind, nameOf(kCustomizeKinds, kind));
        dbgOut("cmd_dbgout |[%s]maxSize : %u", name, readLe32(item + 4));
        dbgOut("cmd_dbgout |[%s]maxMSec : %u", name, readLe32(item + 8));
        dbgOut(
            "cmd_dbgout |[%s]formatID : %u (%s)", name, format, nameOf(kCustomizeFormats, format));
    }
}

void dumpCustomizeData(
    const char* name, const cPTPBUF*, const cPTPBUF* dataIn, const std::uint32_t* parameters)
{
    const std::optional<Payload> payload = receivedPayload(name, dataIn);
    if (!payload) {
        return;
    }
    const std::uint8_t* bytes = payload->bytes;
    const std::size_t length = payload->length;
    // The id comes from the parameters the command was sent with, not from the reply, so it can be
    // printed before the length is checked.
    dbgOut("cmd_dbgout |[%s]CustomizeID : 0x%.8x", name, parameters != nullptr ? parameters[0] : 0);
    // The head is 2 + 4 + 2 + 2 bytes of numbers and a 32-byte theme name, 42 in all.
    constexpr std::size_t kHead = 42;
    constexpr std::size_t kEntry = 26;
    if (length < kHead) {
        dbgOut("cmd_dbgout |[%s]   [FAILED]", name);
        return;
    }
    // A name may fill its 32 bytes without a null, so a caller has to make sure that many bytes
    // are present.
    auto theme = [](const std::uint8_t* at) {
        std::string text;
        for (int k = 0; k < 32 && at[k] != 0; ++k) {
            text.push_back(at[k] < 0x20 || at[k] >= 0x7F ? '?' : static_cast<char>(at[k]));
        }
        return text;
    };
    const std::uint16_t count = readLe16(bytes + 6);
    dbgOut("cmd_dbgout |[%s]VersionID : 0x%.4x", name, readLe16(bytes));
    dbgOut("cmd_dbgout |[%s]ModelID : 0x%.8x", name, readLe32(bytes + 2));
    dbgOut("cmd_dbgout |[%s]DataCount : %u", name, count);
    dbgOut("cmd_dbgout |[%s]MenuID : 0x%.4x", name, readLe16(bytes + 8));
    dbgOut("cmd_dbgout |[%s]ThemeName : \"%s\"", name, theme(bytes + 10).c_str());
    // Entries are 26 bytes, but an entry's theme name runs to 42 bytes from its start: only
    // entries whose whole name arrived are written.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHead + i * kEntry;
        // With 94 bytes and a count of 3, the first entry starts at 42 and needs 84 bytes; the
        // second starts at 68 and would need 110, so only one is written.
        if (at + 10 + 32 > length) {
            break;
        }
        const std::uint8_t* entry = bytes + at;
        const std::uint16_t kind = readLe16(entry);
        dbgOut("cmd_dbgout |[%s]Kind : %u (%s)", name, kind, nameOf(kCustomizeKinds, kind));
        dbgOut("cmd_dbgout |[%s]Offset : 0x%.8x", name, readLe32(entry + 2));
        dbgOut("cmd_dbgout |[%s]Size : 0x%.8x", name, readLe32(entry + 6));
        dbgOut("cmd_dbgout |[%s]ThemeName : \"%s\"", name, theme(entry + 10).c_str());
    }
}
