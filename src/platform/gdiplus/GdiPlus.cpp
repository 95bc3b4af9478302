/*
 * Decodes PNG and JPEG files into BGRA pixels in memory and hands out copies of rectangles of
 * them. A process-wide set of startup tokens decides whether the image calls work; they look at it
 * before their arguments. Loading reads the whole file, picks a decoder by the leading bytes and
 * gives the caller an image to return through GdipDisposeImage. Locking copies the wanted rows
 * into a buffer held by the image, which stays valid until the matching unlock.
 */
#include "platform/gdiplus/GdiPlus.h"

#include "base/FrameLimits.h"
#include "base/TurboJpegHandle.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <png.h>
#include <set>
#include <string>

namespace Gdiplus {
namespace {
// Image files above this size are not read.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// The mutex guards both the set and the counter. Tokens count up from 1 and are not reused after a
// shutdown, so a token that stayed zero matches no startup.
struct Startups {
    std::mutex mutex;
    std::set<uintptr_t> tokens;
    uintptr_t next = 1;
};

// A function-local static is built on first use, even when that use comes from another file's
// static initialisation, and C++ makes its construction thread-safe.
Startups& ActiveStartups()
{
    static Startups startups;
    return startups;
}

// Takes the lock itself, so it must not be called with the mutex held: std::mutex is not
// recursive.
bool IsStarted()
{
    Startups& startups = ActiveStartups();
    std::lock_guard lock(startups.mutex);
    return !startups.tokens.empty();
}

// Takes 64-bit values so that libpng's unsigned sizes and TurboJPEG's signed ones both arrive
// unchanged. It must pass before AllocatePixels, since the sizes come from the file's header.
bool IsValidSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxFrameDimension && height <= kMaxFrameDimension;
}

// Widening before the multiplication keeps it out of 32-bit arithmetic: 40000 x 40000 x 4 is
// 6,400,000,000 bytes. A failed allocation becomes an empty result, which the decoders report as
// OutOfMemory.
std::optional<std::vector<uint8_t>> AllocatePixels(uint32_t width, uint32_t height)
{
    try {
        return std::vector<uint8_t>(std::size_t{width} * height * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Uses libpng's simplified reader: the first call parses the header, the second decodes. The image
// is filled in after both succeed, so a failure leaves it as it was.
Status DecodePng(const std::string& file, GpImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) {
        return UnknownImageFormat;
    }
    if (!IsValidSize(png.width, png.height)) {
        png_image_free(&png);
        return InvalidParameter;
    }
    // Every colour type, palette and bit depth comes out as 8-bit BGRA, transparency kept.
    png.format = PNG_FORMAT_BGRA;
    std::optional<std::vector<uint8_t>> pixels = AllocatePixels(png.width, png.height);
    if (!pixels) {
        png_image_free(&png);
        return OutOfMemory;
    }
    // No background colour is needed because the output keeps its alpha, and no colour map because
    // the format is not a palette one.
    if (png_image_finish_read(&png, nullptr, pixels->data(), int32_t(png.width * 4), nullptr)
        == 0) {
        png_image_free(&png);
        return UnknownImageFormat;
    }
    // No png_image_free here: libpng releases its read state itself when the final read ends.
    image.width = png.width;
    image.height = png.height;
    image.pixels = std::move(*pixels);
    return Ok;
}

// Reads the header first to learn the size, then decodes into a buffer of exactly that size.
// TurboJPEG sets the alpha byte to 255 for this pixel format.
Status DecodeJpeg(const std::string& file, GpImage& image)
{
    TurboJpegHandle decompressor(TurboJpegHandle::Kind::Decompress);
    if (!decompressor) {
        return OutOfMemory;
    }
    const auto* jpeg = reinterpret_cast<const unsigned char*>(file.data());
    const auto length = static_cast<unsigned long>(file.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(
            decompressor.Get(), jpeg, length, &width, &height, &subsampling, &colorspace)
        != 0) {
        return UnknownImageFormat;
    }
    if (!IsValidSize(width, height)) {
        return InvalidParameter;
    }
    std::optional<std::vector<uint8_t>> pixels = AllocatePixels(uint32_t(width), uint32_t(height));
    if (!pixels) {
        return OutOfMemory;
    }
    // A warning means that the decoder met damaged data but carried on, so what it produced is
    // kept; other errors reject the file.
    if (tjDecompress2(decompressor.Get(), jpeg, length, pixels->data(), width, width * 4, height,
            TJPF_BGRA, 0)
            != 0
        && tjGetErrorCode(decompressor.Get()) != TJERR_WARNING) {
        return UnknownImageFormat;
    }
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.pixels = std::move(*pixels);
    return Ok;
}

// The length test comes first so that memcmp stays within a file shorter than the signature.
bool StartsWith(const std::string& file, const char* signature, std::size_t length)
{
    return file.size() >= length && std::memcmp(file.data(), signature, length) == 0;
}
}  // namespace

Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void*)
{
    if (token == nullptr || input == nullptr) {
        return InvalidParameter;
    }
    Startups& startups = ActiveStartups();
    std::lock_guard lock(startups.mutex);
    *token = startups.next++;
    startups.tokens.insert(*token);
    return Ok;
}

// An unknown or already removed token changes nothing. Loaded images are not freed here, and
// GdipDisposeImage refuses to work once the last token is gone, so dispose of them first.
void GdiplusShutdown(uintptr_t token)
{
    Startups& startups = ActiveStartups();
    std::lock_guard lock(startups.mutex);
    startups.tokens.erase(token);
}

Status GdipLoadImageFromFile(const wchar_t* path, GpImage** image)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (path == nullptr || image == nullptr) {
        return InvalidParameter;
    }
    *image = nullptr;
    const std::optional<std::string> file = ReadWholeFile(path, kMaxFileBytes);
    if (!file) {
        return Win32Error;
    }
    // The unique_ptr frees the image if decoding fails; release() passes it to the caller on
    // success.
    auto loaded = std::make_unique<GpImage>();
    // This status stands when neither signature matches. The file's extension plays no part.
    Status status = UnknownImageFormat;
    if (StartsWith(*file, "\x89PNG\r\n\x1a\n", 8)) {
        status = DecodePng(*file, *loaded);
    } else if (StartsWith(*file, "\xff\xd8", 2)) {
        status = DecodeJpeg(*file, *loaded);
    }
    if (status == Ok) {
        *image = loaded.release();
    }
    return status;
}

Status GdipGetImageWidth(GpImage* image, uint32_t* width)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (image == nullptr || width == nullptr) {
        return InvalidParameter;
    }
    *width = image->width;
    return Ok;
}

Status GdipGetImageHeight(GpImage* image, uint32_t* height)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (image == nullptr || height == nullptr) {
        return InvalidParameter;
    }
    *height = image->height;
    return Ok;
}

Status GdipBitmapLockBits(
    GpBitmap* bitmap, const GpRect* rect, uint32_t flags, PixelFormat format, BitmapData* data)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    // The sums are made in 64 bits because X + Width could overflow int32_t: 2147483647 + 1 must
    // be refused, not wrap to a negative number that passes.
    if (bitmap == nullptr || rect == nullptr || data == nullptr || format != PixelFormat32bppARGB
        || (flags & ImageLockModeRead) == 0 || rect->X < 0 || rect->Y < 0 || rect->Width <= 0
        || rect->Height <= 0 || int64_t(rect->X) + rect->Width > int64_t(bitmap->width)
        || int64_t(rect->Y) + rect->Height > int64_t(bitmap->height)) {
        return InvalidParameter;
    }
    if (bitmap->locked) {
        return WrongState;
    }
    const std::size_t rowBytes = std::size_t(rect->Width) * 4;
    try {
        bitmap->lockedRows.resize(rowBytes * std::size_t(rect->Height));
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    // The copy is packed: its stride is the rectangle's width x 4, not the image's. For an image 4
    // pixels wide and a rectangle at X 1, Y 2 of width 2, the first row starts at (2 x 4 + 1) x 4
    // = 36 and takes 8 bytes.
    for (int32_t row = 0; row < rect->Height; ++row) {
        const std::size_t from
            = (std::size_t(rect->Y + row) * bitmap->width + std::size_t(rect->X)) * 4;
        std::memcpy(bitmap->lockedRows.data() + std::size_t(row) * rowBytes,
            bitmap->pixels.data() + from, rowBytes);
    }
    // Set after the allocation has succeeded, so an OutOfMemory leaves the image unlocked and the
    // caller may try again.
    bitmap->locked = true;
    data->Width = uint32_t(rect->Width);
    data->Height = uint32_t(rect->Height);
    data->Stride = int32_t(rowBytes);
    data->PixelFormat = format;
    data->Scan0 = bitmap->lockedRows.data();
    data->Reserved = 0;
    return Ok;
}

// Drops the copy without writing it back, so changes made through Scan0 do not reach the image's
// pixels. Pointers into the copy must not be used afterwards.
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (bitmap == nullptr || data == nullptr) {
        return InvalidParameter;
    }
    if (!bitmap->locked) {
        return WrongState;
    }
    bitmap->locked = false;
    bitmap->lockedRows.clear();
    data->Scan0 = nullptr;
    return Ok;
}

Status GdipDisposeImage(GpImage* image)
{
    if (!IsStarted()) {
        return GdiplusNotInitialized;
    }
    if (image == nullptr) {
        return InvalidParameter;
    }
    // The image must come from GdipLoadImageFromFile, which allocates it on the heap. Disposal
    // also frees the locked rows, ending the use of Scan0.
    delete image;
    return Ok;
}

}  // namespace Gdiplus
