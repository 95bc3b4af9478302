// Compiled with AVX-512 F, BW, VL, VBMI and VNNI; only called when the processor reports them.
#include "blurra/ChannelShuffle.h"
#include "blurra/StreamingStores.h"

#include <immintrin.h>

namespace Quor::ChannelShuffle {
namespace {

// Pixels per vector.
constexpr size_t kPixels = 16;

__mmask16 FirstPixels(size_t count)
{
    return count >= kPixels ? __mmask16(0xFFFF) : __mmask16((1u << count) - 1);
}

}  // namespace

void SwapRedBlueAvx512(const uint8_t* in, size_t pixels, uint8_t* out)
{
    const __m512i order = _mm512_set4_epi32(0x0F0C0D0E, 0x0B08090A, 0x07040506, 0x03000102);
    const auto swap = [&](size_t i, size_t count) {
        const __mmask16 tail = FirstPixels(count);
        const __m512i block = _mm512_maskz_loadu_epi32(tail, in + i * 4);
        _mm512_mask_storeu_epi32(out + i * 4, tail, _mm512_shuffle_epi8(block, order));
    };
    // The pixels before the first aligned group of sixteen with a masked store, when some
    // pixel boundary is aligned; all of them so when none is.
    const size_t head = PixelsBeforeAlignment(out, pixels, sizeof(__m512i));
    size_t i = 0;
    if (head < pixels) {
        swap(0, head);
        for (i = head; i + kPixels <= pixels; i += kPixels) {
            const __m512i block = _mm512_loadu_si512(in + i * 4);
            _mm512_stream_si512(
                reinterpret_cast<__m512i*>(out + i * 4), _mm512_shuffle_epi8(block, order));
        }
        _mm_sfence();
    }
    for (; i < pixels; i += kPixels)
        swap(i, pixels - i);
}

void BgraToBgrAvx512(const uint8_t* in, size_t pixels, uint8_t* out)
{
    alignas(64) uint8_t order[64] = {};
    for (int i = 0; i < 48; ++i)
        order[i] = uint8_t(i / 3 * 4 + i % 3);
    const __m512i gather = _mm512_load_si512(order);
    for (size_t i = 0; i < pixels; i += kPixels) {
        const size_t count = pixels - i < kPixels ? pixels - i : kPixels;
        const __m512i block = _mm512_maskz_loadu_epi32(FirstPixels(count), in + i * 4);
        const __mmask64 bytes = (__mmask64{1} << (count * 3)) - 1;
        _mm512_mask_storeu_epi8(
            out + i * 3, bytes, _mm512_maskz_permutexvar_epi8(bytes, gather, block));
    }
}

}  // namespace Quor::ChannelShuffle
