#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The part of GDI+ that decodes image files: a counted startup, loading a PNG or JPEG file into a
// bitmap and reading its pixels as 32-bit ARGB (blue, green, red, alpha in memory). Every call
// fails with GdiplusNotInitialized while no startup is in force.
namespace Gdiplus {

enum Status : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    Win32Error = 7,
    WrongState = 8,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
};

using PixelFormat = int32_t;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

enum ImageLockMode : uint32_t {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
};

struct GdiplusStartupInput {
    uint32_t GdiplusVersion = 1;
};

struct GpRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

struct BitmapData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t Stride = 0;
    Gdiplus::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    uintptr_t Reserved = 0;
};

// A decoded image: width x height pixels of BGRA, rows of width x 4 bytes.
struct GpImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> lockedRows;
    bool locked = false;
};
using GpBitmap = GpImage;

// Each startup gives a token of its own; GDI+ stays started until every token is shut down.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(uintptr_t token);

Status GdipLoadImageFromFile(const wchar_t* path, GpImage** image);
Status GdipGetImageWidth(GpImage* image, uint32_t* width);
Status GdipGetImageHeight(GpImage* image, uint32_t* height);
Status GdipBitmapLockBits(
    GpBitmap* bitmap, const GpRect* rect, uint32_t flags, PixelFormat format, BitmapData* data);
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
Status GdipDisposeImage(GpImage* image);

}  // namespace Gdiplus
