/*
 * Checks which media types the camera's output pin offers, accepts, fixes and reports, and which
 * buffer sizes follow from them. Tests make the camera at a given size through the fixture, then
 * ask the pin for a type by position, often change one field in a copy, and hand it back to see
 * the result code. The pin and its stream configuration interface share one current type, so a
 * call on one is often checked through the other. Settings that shape the output are stored in the
 * registry before the camera is made. Types handed out through a pointer belong to the caller, who
 * deletes them.
 */
#include "frontends/dshow-filter/FilterSettings.h"
#include "frontends/dshow-filter/tests/CameraFixture.h"
#include "platform/dshow/CMemAllocator.h"
#include "platform/dshow/DShowResults.h"
#include "platform/registry/Registry.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using PushPinFormatsTest = CameraFixture;

TEST_F(PushPinFormatsTest, OffersTheSevenTypesOfTheOutputSize)
{
    MakeCamera(64, 36);
    struct Case {
        int32_t position;
        Guid subtype;
        uint32_t compression;
        uint16_t bits;
        uint32_t image;
        uint32_t masks[3];
        uint32_t colorsUsed;
    };
    // Image sizes are row bytes times 36 rows: 64 x 4 x 36 = 9216 for RGB32, 64 x 3 x 36 = 6912
    // for RGB24, 64 x 2 x 36 = 4608 for both 16-bit types. I420 takes a full luma plane and two
    // quarter planes, 2304 + 2 x 576 = 3456. The RGB555 masks in hexadecimal are 0x7C00, 0x03E0
    // and 0x001F, five bits a colour.
    const Case cases[] = {
        {0, MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 12, 3456, {0, 0, 0}, 0},
        {1, MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 12, 3456, {0, 0, 0}, 0},
        {2, MEDIASUBTYPE_RGB32, BI_RGB, 32, 9216, {0, 0, 0}, 0},
        {3, MEDIASUBTYPE_RGB24, BI_RGB, 24, 6912, {0, 0, 0}, 0},
        {4, MEDIASUBTYPE_RGB565, BI_BITFIELDS, 16, 4608, {0xF800, 0x07E0, 0x001F}, 0},
        {5, MEDIASUBTYPE_RGB555, BI_BITFIELDS, 16, 4608, {31744, 992, 31}, 0},
        {6, MEDIASUBTYPE_RGB8, BI_RGB, 8, 2304, {0, 0, 0}, 256},
    };
    for (const Case& c : cases) {
        CMediaType type;
        ASSERT_EQ(pin_->GetMediaType(c.position, &type), S_OK);
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.subtype, c.subtype) << c.position;
        EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
        EXPECT_TRUE(type.fixedSizeSamples);
        EXPECT_FALSE(type.temporalCompression);
        EXPECT_EQ(type.sampleSize, c.image) << c.position;
        // Asserted rather than expected, because the lines below read the header, the masks and
        // the palette out of this block. The length is the same for all seven positions, whether
        // or not a type uses masks or a palette.
        ASSERT_EQ(type.FormatLength(), 1128u);
        const VideoInfo& info = InfoOf(type);
        EXPECT_EQ(info.header.bitmap.size, 40u);
        EXPECT_EQ(info.header.bitmap.width, 64);
        EXPECT_EQ(info.header.bitmap.height, 36);
        EXPECT_EQ(info.header.bitmap.planes, 1);
        EXPECT_EQ(info.header.bitmap.bitCount, c.bits) << c.position;
        EXPECT_EQ(info.header.bitmap.compression, c.compression) << c.position;
        EXPECT_EQ(info.header.bitmap.sizeImage, c.image) << c.position;
        EXPECT_EQ(info.header.bitmap.colorsUsed, c.colorsUsed);
        // Times are in units of 100 ns, so 30 frames a second give 10,000,000 / 30 = 333333, with
        // the fraction dropped.
        EXPECT_EQ(info.header.averageTimePerFrame, 333333);
        EXPECT_EQ(info.header.source.right, 0);
        EXPECT_EQ(info.header.target.bottom, 0);
        // The zero masks in the row of position 6 are never compared; that type is described by
        // its palette instead.
        if (c.position != 6) {
            EXPECT_EQ(std::memcmp(info.bitMasks, c.masks, sizeof c.masks), 0) << c.position;
        } else {
            // The samples are luma indices: a grey palette from black to white shows them.
            for (int k = 0; k < 256; ++k) {
                const RgbQuad& entry = info.palette[k];
                // The bytes are widened to int so that a failure prints numbers and not
                // characters.
                ASSERT_EQ((std::array<int, 4>{entry.blue, entry.green, entry.red, entry.reserved}),
                    (std::array<int, 4>{k, k, k, 0}))
                    << "palette entry " << k;
            }
        }
    }
    // Positions 0 and 1 offer the very same I420 type, so a caller that walks the list meets it
    // twice.
    CMediaType first;
    CMediaType second;
    pin_->GetMediaType(0, &first);
    pin_->GetMediaType(1, &second);
    EXPECT_EQ(first, second);
    CMediaType none;
    // Running past the end is a success code, not an error, so a caller that walks the list must
    // compare with S_OK; a test for failure alone would not stop it. A negative position is an
    // error.
    EXPECT_EQ(pin_->GetMediaType(7, &none), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin_->GetMediaType(-1, &none), E_INVALIDARG);
    EXPECT_EQ(pin_->GetMediaType(0, nullptr), E_POINTER);
}

// Twelve bits a pixel leave a narrow, tall odd picture short of its rounded-up chroma planes:
// 5 x 101 takes 505 + 2 x 3 x 51 = 811 bytes, its bitmap rows 8 x 101 = 808.
TEST_F(PushPinFormatsTest, I420ImageSizeHoldsTheRoundedUpChromaPlanes)
{
    MakeCamera(5, 101);
    CMediaType type;
    ASSERT_EQ(pin_->GetMediaType(0, &type), S_OK);
    // At 12 bits a pixel a row of 5 pixels has 60 bits, which rounds up to 64 bits or 8 bytes. The
    // planes need three bytes more than 101 such rows, and the larger number has to win in both
    // size fields, or the last chroma bytes would fall outside the sample.
    EXPECT_EQ(InfoOf(type).header.bitmap.sizeImage, 811u);
    EXPECT_EQ(type.sampleSize, 811u);
    ASSERT_EQ(pin_->GetMediaType(2, &type), S_OK);
    EXPECT_EQ(InfoOf(type).header.bitmap.sizeImage, 5u * 4 * 101);
}

TEST_F(PushPinFormatsTest, SetFormatFixesTheFormatUntilReleased)
{
    MakeCamera(64, 36);
    CMediaType i420;
    pin_->GetMediaType(0, &i420);
    CMediaType rgb24;
    pin_->GetMediaType(3, &rgb24);
    ASSERT_EQ(config_->SetFormat(&rgb24), S_OK);

    CMediaType other = i420;
    // This type differs from an offered one in its width alone. It is used twice: while a format
    // is fixed it gets E_FAIL, and after the release it gets E_INVALIDARG for its size.
    reinterpret_cast<VideoInfo*>(other.Format())->header.bitmap.width = 32;
    EXPECT_EQ(config_->SetFormat(&other), E_FAIL) << "a fixed format refuses another type";

    CMediaType offered;
    // While a format is fixed the list shrinks to that one type at position 0, and position 1 is
    // an error instead of the end of the list. CheckMediaType follows the same rule, so even the
    // I420 type offered before is turned down.
    EXPECT_EQ(pin_->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered, rgb24);
    EXPECT_EQ(pin_->GetMediaType(1, &offered), E_INVALIDARG);
    EXPECT_EQ(pin_->CheckMediaType(&i420), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(pin_->CheckMediaType(&rgb24), S_OK);

    // A null type lifts the restriction and brings back all positions, but it does not reset the
    // current type: GetFormat below still returns the RGB24 type set earlier.
    ASSERT_EQ(config_->SetFormat(nullptr), S_OK);
    EXPECT_EQ(pin_->GetMediaType(6, &offered), S_OK);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_RGB8);

    // Another size is refused and leaves the current type as it was.
    EXPECT_EQ(config_->SetFormat(&other), E_INVALIDARG);
    CMediaType* current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    EXPECT_EQ(*current, rgb24);
    DeleteMediaType(current);

    CMediaType notVideoInfo = i420;
    // With no format fixed any more, E_FAIL here comes from the format type, which must be
    // FORMAT_VideoInfo.
    notVideoInfo.formattype = kNullGuid;
    EXPECT_EQ(config_->SetFormat(&notVideoInfo), E_FAIL);
}

TEST_F(PushPinFormatsTest, StreamCapsOfTheOutputAndFrameRate)
{
    MakeCamera(1280, 720);
    int32_t count = 0;
    int32_t size = 0;
    ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(size, 128);

    VideoStreamConfigCaps caps;
    // The fill tells fields that the call writes from those it leaves alone: a video standard of 0
    // must have been written, while 0xAB in the format type shows that nothing touched it.
    std::memset(static_cast<void*>(&caps), 0xAB, sizeof caps);
    CMediaType* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(3, &type, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_RGB24);
    DeleteMediaType(type);
    EXPECT_EQ(caps.formatType[0], 0xAB) << "the caller's format type is left alone";
    EXPECT_EQ(caps.videoStandard, 0u);
    EXPECT_EQ(caps.inputSize.cx, 1280);
    EXPECT_EQ(caps.maxCroppingSize.cy, 720);
    EXPECT_EQ(caps.minOutputSize.cx, 1);
    EXPECT_EQ(caps.maxOutputSize.cx, 1280);
    EXPECT_EQ(caps.maxOutputSize.cy, 720);
    EXPECT_EQ(caps.cropGranularityX, 1);
    EXPECT_EQ(caps.shrinkTapsY, 1);
    // The interval range runs from 333333, one frame at 30 fps, to 500000000 units of 100 ns,
    // which is 50 seconds.
    EXPECT_EQ(caps.minFrameInterval, 333333);
    EXPECT_EQ(caps.maxFrameInterval, 500000000);
    // The lowest rate is the smallest output at the fewest bits: 1 x 1 pixel x 8 bits x 30 fps =
    // 240. The highest takes the full size at 32 bits a pixel, 884,736,000 bits a second before
    // the 44 is added.
    EXPECT_EQ(caps.minBitsPerSecond, 240);
    EXPECT_EQ(caps.maxBitsPerSecond, 1280 * 720 * 32 * 30 + 44);

    // The caps leave the RGB24 type current.
    CMediaType* current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_RGB24);
    DeleteMediaType(current);

    EXPECT_EQ(
        config_->GetStreamCaps(7, &type, reinterpret_cast<uint8_t*>(&caps)), VFW_S_NO_MORE_ITEMS);
    // Past the last index the call still hands out a type, a copy of the current one, so it has to
    // be deleted even though no item was found.
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_RGB24);
    DeleteMediaType(type);
    EXPECT_EQ(config_->GetStreamCaps(-1, &type, reinterpret_cast<uint8_t*>(&caps)), E_INVALIDARG);
}

TEST_F(PushPinFormatsTest, RegistrySettingsShapeTheOutput)
{
    const wchar_t* key = L"SOFTWARE\\PushSourceFilterDesktop";
    for (const auto& [name, value] : {std::pair{L"stretch_to_width", 640u},
             {L"stretch_to_height", 360u}, {L"default_max_fps", 15u}}) {
        // The values must be stored before MakeCamera, since the camera is expected to have them
        // from its first offered type on.
        ASSERT_TRUE(Registry::SetValue(
            RegistryHive::CurrentUser, key, name, RegistryValue::FromDword(value)));
    }
    MakeCamera(1280, 720);
    for (int32_t position = 0; position < 7; ++position) {
        CMediaType type;
        ASSERT_EQ(pin_->GetMediaType(position, &type), S_OK);
        EXPECT_EQ(InfoOf(type).header.bitmap.width, 640);
        EXPECT_EQ(InfoOf(type).header.bitmap.height, 360);
        // At 15 fps the frame time is 10,000,000 / 15 = 666666. Size and rate from the registry
        // have to show up in all seven positions, not just the first.
        EXPECT_EQ(InfoOf(type).header.averageTimePerFrame, 666666);
    }
    VideoStreamConfigCaps caps{};
    CMediaType* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(0, &type, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    DeleteMediaType(type);
    EXPECT_EQ(caps.maxOutputSize.cx, 640);
    EXPECT_EQ(caps.minFrameInterval, 666666);
    // The same rule as at 30 fps: 1 pixel x 8 bits x 15 fps = 120.
    EXPECT_EQ(caps.minBitsPerSecond, 120);

    const auto report
        = Registry::QueryValue(RegistryHive::CurrentUser, key, L"last_init_config_was");
    // The report is dereferenced next, so it has to exist. Its text gives height before width: the
    // output of 640 x 360 appears as 360x640.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->AsString(),
        L"default/from reg read config as: 1080x1920 -> 360x640 (0 top 1080 bottom 0 l 1920 r) "
        L"15fps, dedupe? 0, millis between dedupe polling 10, m_bReReadRegistry? 0 hwnd:0 \n");

    // The test gives up its references early, because the value read below is looked up after the
    // camera has been let go. Clearing the pointers leaves no stale ones in the fixture.
    config_->Release();
    config_ = nullptr;
    filter_->Release();
    filter_ = nullptr;
    EXPECT_EQ(
        Registry::QueryValue(RegistryHive::CurrentUser, key, L"last_run_performance")->AsString(),
        L"");
}

TEST_F(PushPinFormatsTest, CheckMediaTypeRefusesWhatDoesNotFit)
{
    MakeCamera(64, 36);
    CMediaType i420;
    pin_->GetMediaType(0, &i420);
    CMediaType rgb24;
    pin_->GetMediaType(3, &rgb24);
    // The type comes in by value, so each case changes its own copy and the base types stay as
    // offered. The VideoInfo reference is taken before the change runs, so a change that drops the
    // format block must not use it.
    auto with = [](CMediaType type, auto change) {
        change(type, *reinterpret_cast<VideoInfo*>(type.Format()));
        return type;
    };
    struct Case {
        const char* what;
        CMediaType type;
        HRESULT result;
    };
    // Each row breaks or loosens one field of an otherwise accepted type, so its result belongs to
    // that field. Null major types and subtypes count as unspecified and pass. The wrong ones are
    // simply GUIDs of another kind, such as FORMAT_VideoInfo in place of a major type.
    const Case cases[] = {
        {"audio", with(rgb24, [](CMediaType& t, VideoInfo&) { t.majortype = FORMAT_VideoInfo; }),
            E_INVALIDARG},
        {"null major type", with(rgb24, [](CMediaType& t, VideoInfo&) { t.majortype = kNullGuid; }),
            S_OK},
        {"variable-size samples",
            with(rgb24, [](CMediaType& t, VideoInfo&) { t.fixedSizeSamples = false; }),
            E_INVALIDARG},
        {"no format block", with(rgb24, [](CMediaType& t, VideoInfo&) { t.ResetFormatBuffer(); }),
            E_INVALIDARG},
        {"I420 of 16 bits",
            with(i420, [](CMediaType&, VideoInfo& v) { v.header.bitmap.bitCount = 16; }),
            E_INVALIDARG},
        {"another subtype",
            with(rgb24, [](CMediaType& t, VideoInfo&) { t.subtype = MEDIATYPE_Video; }),
            E_INVALIDARG},
        {"null subtype", with(rgb24, [](CMediaType& t, VideoInfo&) { t.subtype = kNullGuid; }),
            S_OK},
        {"no width", with(rgb24, [](CMediaType&, VideoInfo& v) { v.header.bitmap.width = 0; }),
            E_INVALIDARG},
        {"any positive size",
            with(rgb24, [](CMediaType&, VideoInfo& v) { v.header.bitmap.width = 7; }), S_OK},
        {"negative time per frame",
            with(rgb24, [](CMediaType&, VideoInfo& v) { v.header.averageTimePerFrame = -333333; }),
            E_INVALIDARG},
        {"time per frame left to the pin",
            with(rgb24, [](CMediaType&, VideoInfo& v) { v.header.averageTimePerFrame = 0; }), S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pin_->CheckMediaType(&c.type), c.result) << c.what;
    }
}

TEST_F(PushPinFormatsTest, BuffersFitTheConnectedType)
{
    MakeCamera(64, 36);
    // The test holds its own reference for as long as it uses the allocator and gives it back at
    // the end.
    CMemAllocator* allocator = CMemAllocator::Create();
    allocator->AddRef();
    // Buffer sizes follow the pin's current type, so the type has to be set before
    // DecideBufferSize is called. The allocator is shared by all calls, and each one asks for a
    // single buffer.
    auto bufferFor = [&](int32_t position) {
        CMediaType type;
        pin_->GetMediaType(position, &type);
        EXPECT_EQ(pin_->SetMediaType(&type), S_OK);
        AllocatorProperties properties;
        EXPECT_EQ(pin_->DecideBufferSize(allocator, &properties), S_OK);
        EXPECT_EQ(properties.buffers, 1);
        return properties.bufferSize;
    };
    // Before any I420 type: the header and two bitmaps of the type.
    EXPECT_EQ(bufferFor(3), 40 + 2 * 192 * 36 + 14);
    CMediaType i420;
    pin_->GetMediaType(0, &i420);
    // Checking an I420 type is enough to change the sizing; it need not be set. The RGB24 buffer
    // drops from 40 + 13824 + 14 = 13878 bytes to the 6912 of one picture, which is still more
    // than the 3456 of I420.
    ASSERT_EQ(pin_->CheckMediaType(&i420), S_OK);
    // An I420 type seen once keeps I420 sizing, but never below the RGB picture.
    EXPECT_EQ(bufferFor(3), 6912);
    EXPECT_EQ(bufferFor(0), 64 * 36 * 3 / 2);
    // An RGB8 picture has only 2304 bytes, so here the I420 size of 3456 is the larger and wins.
    EXPECT_EQ(bufferFor(6), 64 * 36 * 3 / 2);
    // Deciding buffers switches desktop composition on unless the setting asks for it off.
    for (const auto& [stored, said] : {std::pair{-1, "leaving aero on\n"},
             {1, "turning aero off/disabling aero\n"}, {2, "leaving aero on\n"}}) {
        // A stored value of -1 means that nothing is written, which covers the missing setting.
        // The value 2 shows that only 1 turns composition off, not any nonzero number.
        if (stored >= 0) {
            ASSERT_TRUE(Registry::SetValue(RegistryHive::CurrentUser,
                L"SOFTWARE\\PushSourceFilterDesktop", L"disable_aero_for_vista_plus_if_1",
                RegistryValue::FromDword(static_cast<uint32_t>(stored))));
        }
        // The message is printed while buffers are decided, so the capture has to enclose
        // bufferFor.
        testing::internal::CaptureStdout();
        bufferFor(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), said) << stored;
    }
    // Any positive size is accepted, but buffers only for a frame size within the limits.
    CMediaType huge;
    pin_->GetMediaType(2, &huge);
    reinterpret_cast<VideoInfo*>(huge.Format())->header.bitmap.width = 20000;
    ASSERT_EQ(pin_->CheckMediaType(&huge), S_OK);
    ASSERT_EQ(pin_->SetMediaType(&huge), S_OK);
    AllocatorProperties properties;
    // The size limit applies at this step, so DecideBufferSize can fail after SetMediaType has
    // returned S_OK.
    EXPECT_EQ(pin_->DecideBufferSize(allocator, &properties), E_INVALIDARG);
    allocator->Release();
}

// A 1080p output at 60 fps passes 2^31 bits a second: the caps say the most they can hold.
TEST_F(PushPinFormatsTest, BitRatesAboveTheCapsRangeAreHeldToIt)
{
    ASSERT_TRUE(Registry::SetValue(RegistryHive::CurrentUser, L"SOFTWARE\\PushSourceFilterDesktop",
        L"default_max_fps", RegistryValue::FromDword(60)));
    MakeCamera(1920, 1080);
    VideoStreamConfigCaps caps{};
    CMediaType* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(2, &type, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    DeleteMediaType(type);
    // 10,000,000 / 60 = 166666, and the lowest rate is 8 bits x 60 = 480. The highest would be
    // 1920 x 1080 x 32 x 60 = 3,981,312,000, above the 2,147,483,647 of a signed 32-bit field, so
    // it is held at the maximum instead of wrapping to a negative number.
    EXPECT_EQ(caps.minFrameInterval, 166666);
    EXPECT_EQ(caps.minBitsPerSecond, 480);
    EXPECT_EQ(caps.maxBitsPerSecond, INT32_MAX);
}

// A negative time per frame would put every sample's end before its start: the type is refused
// and the frame length stays.
TEST_F(PushPinFormatsTest, NegativeTimePerFrameIsNotConnected)
{
    MakeCamera(64, 36);
    CMediaType rgb32;
    ASSERT_EQ(pin_->GetMediaType(2, &rgb32), S_OK);
    // A good type is set first, so that there is a frame length for the refused type to leave
    // unchanged.
    ASSERT_EQ(pin_->SetMediaType(&rgb32), S_OK);
    CMediaType backwards = rgb32;
    reinterpret_cast<VideoInfo*>(backwards.Format())->header.averageTimePerFrame = -333333;

    // Both ways in refuse the type, but with different codes: E_INVALIDARG from the pin and E_FAIL
    // from the stream configuration.
    EXPECT_EQ(pin_->SetMediaType(&backwards), E_INVALIDARG);
    EXPECT_EQ(config_->SetFormat(&backwards), E_FAIL);

    CMediaType* current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    EXPECT_EQ(InfoOf(*current).header.averageTimePerFrame, 333333);
    DeleteMediaType(current);
    // The caps take their shortest interval from the pin's frame length, so they would show a
    // negative time that had slipped in.
    VideoStreamConfigCaps caps{};
    CMediaType* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(2, &type, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    DeleteMediaType(type);
    EXPECT_EQ(caps.minFrameInterval, 333333);
}

TEST_F(PushPinFormatsTest, PinCategoryThroughThePropertySet)
{
    MakeCamera();
    IKsPropertySet* properties = nullptr;
    ASSERT_EQ(
        filter_->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), S_OK);
    uint8_t data[17] = {};
    uint32_t returned = 0;
    struct Case {
        Guid set;
        uint32_t id;
        uint32_t length;
        bool withData;
        bool withReturned;
        HRESULT result;
    };
    // The rows cover a full read, a buffer one byte short of the 16-byte GUID, a size query
    // without data, a call with nowhere to put an answer, an unknown property and an unknown set.
    // The size query succeeds with a length of 0, since no data is written.
    const Case cases[] = {
        {AMPROPSETID_Pin, 0, 16, true, true, S_OK},
        {AMPROPSETID_Pin, 0, 15, true, true, E_UNEXPECTED},
        {AMPROPSETID_Pin, 0, 0, false, true, S_OK},
        {AMPROPSETID_Pin, 0, 16, false, false, E_POINTER},
        {AMPROPSETID_Pin, 1, 16, true, true, E_PROP_ID_UNSUPPORTED},
        {PIN_CATEGORY_CAPTURE, 0, 16, true, true, E_PROP_SET_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that a success cannot pass on the 16 left by an earlier one.
        returned = 0;
        EXPECT_EQ(properties->Get(c.set, c.id, nullptr, 0, c.withData ? data : nullptr, c.length,
                      c.withReturned ? &returned : nullptr),
            c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(returned, 16u);
        }
    }
    // Only the first row both succeeds and passes a buffer, so these bytes are its answer: the pin
    // is a capture pin.
    EXPECT_EQ(std::memcmp(data, &PIN_CATEGORY_CAPTURE, 16), 0);
    uint32_t support = 0;
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 0, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 2, &support), E_PROP_ID_UNSUPPORTED);
    // The property can be read but not written, which matches the support flags above.
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, 0, nullptr, 0, data, 16), E_NOTIMPL);
    properties->Release();
}

}  // namespace
