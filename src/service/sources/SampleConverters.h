#pragma once

#include "quor/VectorWidth.h"

#include <cstdint>

// Where a locked sample's picture lies: the whole block, and scan line 0 as an offset into it
// with the signed distance between rows. Converters read only inside the block.
struct SampleView {
    const uint8_t* buffer = nullptr;
    uint64_t length = 0;
    int64_t firstRow = 0;
    int32_t pitch = 0;
};

// Converts a sample's picture of width x height pixels into BGRA rows `destinationStride` bytes
// apart (bytes B, G, R, A). False, with nothing written, when the block holds fewer bytes than
// the rows the converter reads, or the data cannot be decoded.
using SampleConverter = bool (*)(uint8_t* destination, int32_t destinationStride,
    const SampleView& source, uint32_t width, uint32_t height);

// RGB32 and ARGB32: rows copied unchanged, the fourth byte as the device delivered it.
bool CopyRowsToBgra(uint8_t* destination, int32_t destinationStride, const SampleView& source,
    uint32_t width, uint32_t height);
// RGB24: B, G, R kept in order, A = 255.
bool ConvertRgb24ToBgra(uint8_t* destination, int32_t destinationStride, const SampleView& source,
    uint32_t width, uint32_t height);
// YUY2 (Y0 U Y1 V per pixel pair) by the studio-range integer formula; a last odd column uses
// Y0 of its group.
bool ConvertYuy2ToBgra(uint8_t* destination, int32_t destinationStride, const SampleView& source,
    uint32_t width, uint32_t height);
// NV12: the luma rows, then one interleaved U V row per two picture rows, at the same pitch.
bool ConvertNv12ToBgra(uint8_t* destination, int32_t destinationStride, const SampleView& source,
    uint32_t width, uint32_t height);
// Motion JPEG: one JPEG picture of exactly width x height, decoded with TurboJPEG.
bool DecodeMjpgToBgra(uint8_t* destination, int32_t destinationStride, const SampleView& source,
    uint32_t width, uint32_t height);

// The conversion loops without the extent checks, for callers that checked already.
void Yuy2ToBgraRows(const uint8_t* source, int64_t sourcePitch, uint8_t* destination,
    int64_t destinationStride, uint32_t width, uint32_t height);
void Nv12ToBgraRows(const uint8_t* luma, const uint8_t* chroma, int64_t sourcePitch,
    uint8_t* destination, int64_t destinationStride, uint32_t width, uint32_t height);
// The same in the given form; every form the processor runs gives the same bytes.
void Yuy2ToBgraRows(const uint8_t* source, int64_t sourcePitch, uint8_t* destination,
    int64_t destinationStride, uint32_t width, uint32_t height, Quor::VectorWidth vectorWidth);
void Nv12ToBgraRows(const uint8_t* luma, const uint8_t* chroma, int64_t sourcePitch,
    uint8_t* destination, int64_t destinationStride, uint32_t width, uint32_t height,
    Quor::VectorWidth vectorWidth);
