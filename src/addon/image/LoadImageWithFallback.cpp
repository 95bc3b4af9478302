/*
 * Decodes an image file with two decoders in turn, the order depending on the format number.
 * StartGdiPlusOnce runs before either of them, since GDI+ may be the first or the second choice.
 */
#include "addon/image/LoadImageWithFallback.h"

#include "platform/gdiplus/GdiPlus.h"

#include <cstdio>

namespace {
constexpr int32_t kFormatJpeg = 1;
}  // namespace

void StartGdiPlusOnce()
{
    // A function-local static is initialised once, even with several threads calling. A failed
    // start is remembered as well and not tried again.
    [[maybe_unused]] static const bool started = [] {
        uintptr_t token = 0;
        const Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
            std::fputs("[addon] GDI+ did not start\n", stderr);
            return false;
        }
        return true;
    }();
}

void LoadImageWithFallback(BasicBMP4& image, const std::wstring& path, int32_t format)
{
    StartGdiPlusOnce();
    const bool jpegFirst = format == kFormatJpeg;
    const int32_t first = jpegFirst ? BasicBMP4::kDecoderTurboJpeg : BasicBMP4::kDecoderGdiPlus;
    const int32_t second = jpegFirst ? BasicBMP4::kDecoderGdiPlus : BasicBMP4::kDecoderTurboJpeg;
    image.LoadFile(path, first);
    // An empty geometry is the sign that the first decoder failed.
    if (image.GetGeometry()->IsEmpty()) {
        image.LoadFile(path, second);
    }
}
