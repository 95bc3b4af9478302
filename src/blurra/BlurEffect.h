#pragma once

#include "blurra/BackgroundBlur.h"
#include "blurra/IVideoEffect.h"
#include "quor/ImageGeometry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class LibMP;

namespace Quor {

class IImageBuffer;

// Segments the person in a BGRA frame with a MediaPipe graph and writes the frame with its
// background blurred and/or made transparent. Messages go to standard error, one line each.
class BlurEffect final : public IVideoEffect {
public:
    BlurEffect();
    ~BlurEffect();
    BlurEffect(const BlurEffect&) = delete;
    BlurEffect& operator=(const BlurEffect&) = delete;

    // Reads "kernelSize=N" items of a comma-separated text; bad items are reported and skipped.
    // Any size but 0 is taken; the blur uses its magnitude rounded up to odd, at most 255 (one
    // line reports a larger size).
    void ParseOptions(const char* options);
    // Under the effect's mutex: ParseOptions, then create, configure and start the graph.
    void CreateGraph(const char* options) override;
    // Under the effect's mutex. Frames must be 4 bytes per pixel with packed rows.
    int32_t ProcessFrame(IImageBuffer* input, const std::array<IImageBuffer*, 2>& outputs) override;

    int32_t kernelSize() const { return kernelSize_; }
    // The odd, positive kernel size the blur uses.
    int blurKernel() const { return blurKernel_; }

private:
    // The locked frame's work once its buffers are held.
    void Render(const uint8_t* input, const ImageGeometry& geometry, uint8_t* blurOutput,
        uint8_t* removalOutput);
    // Whether the graph's newest mask could be written into `mask_`; `frameWentThrough` when
    // this frame's push and wait succeeded.
    bool TakeMask(bool frameWentThrough);
    // The outputs from the input and `mask_`: the blur output a row at a time as each row of
    // the background's blur is done, the removal output's rows with it.
    void Composite(const uint8_t* input, const ImageGeometry& geometry, uint8_t* blurOutput,
        uint8_t* removalOutput);

    std::mutex mutex_;
    const float maskLow_ = 0.1f;
    const float maskHigh_ = 0.5f;
    const bool swapRedBlue_ = true;
    int32_t kernelSize_ = 0;
    // A kernel size the options never set blurs with a 1 x 1 kernel, which leaves the frame.
    int blurKernel_ = 1;
    ImageGeometry geometry_;
    std::vector<uint8_t> rgbaFrame_;
    std::unique_ptr<LibMP> graph_;
    std::vector<float> mask_;
    // The per-pixel loops use the widest vector instructions the processor has.
    const SimdLevel simd_ = BestSimdLevel();
    // Blurs the three colour channels only: the blurred alpha is never used, and the Gaussian
    // blurs each channel on its own, so the colours are those a four-channel blur gives, for
    // three quarters of its work.
    BackgroundBlur backgroundBlur_{simd_};
    // The graph's newest packet belongs to a frame of the current geometry: a frame of it went
    // through push and wait without failure since the geometry last changed.
    bool maskFitsGeometry_ = false;
};

}  // namespace Quor
