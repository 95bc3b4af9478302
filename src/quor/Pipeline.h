#pragma once

#include "quor/AffineTransform.h"
#include "quor/CompositionState.h"
#include "quor/IPipeline.h"
#include "quor/NormalizedRect.h"
#include "quor/PipelineLayer.h"
#include "quor/ReductionAhead.h"
#include "quor/ReductionJob.h"
#include "quor/SimpleImageBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quor {

// Draws up to 254 layers into one BGRA output frame. Compile turns the layout into spans of
// pixels per layer, pass and mode; Render walks them through the span kernels.
class Pipeline final : public IPipeline {
public:
    static constexpr uint32_t kMaxLayers = 254;

    // Which kernels the pipeline draws with: the best the processor offers, or the scalar ones
    // alone (for drawing that is rare and small, such as a camera's status pictures).
    enum class Kernels { Best, Scalar };

    explicit Pipeline(Kernels kernels = Kernels::Best);
    ~Pipeline() override;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    int32_t AddLayer(IImageBuffer& source, const LayerSpec& spec, int32_t z, bool blend,
        bool colorMap, int32_t tag) override;
    int32_t AddRegionLayer(IImageBuffer& source, const LayerSpec& spec, int32_t z, bool blend,
        bool colorMap, int32_t tag, const ImageRegion& region,
        const LayerSpec& regionPlacement) override;
    // Once per pipeline, after all layers are added: 0; -1 (nothing compiled) for an output whose
    // width or height does not fit the 16-bit span positions.
    int32_t Compile(const ImageGeometry& output) override;
    // variant 0: the best kernels; 1: always the scalar span kernels.
    int32_t Render(IImageBuffer& output, int32_t variant) override;
    int32_t GetLayerZOrder(int32_t index) override;
    int32_t FindResizedLayer(ImageGeometry& pending) override;

    // Appends a record without the checks of AddLayer (the scene's crop-mode layer).
    void AppendLayer(PipelineLayer&& layer);
    // A frame copied into the output before drawing; not owned, none by default.
    void SetBackground(IImageBuffer* background) { background_ = background; }

    // Replaces (or with four zeros removes) the colour map; true when the map changed. Callers
    // hold PipelineLock() around it and then MarkForRedraw().
    bool SetPictureAdjustments(double brightness, double contrast, double saturation, double hue);
    // Output pixels tinted after drawing.
    void SetCoverage(uint16_t x, uint16_t y);
    void ResetCoverage();
    // The next Render marks every output buffer changed, so that each is drawn in full once.
    void MarkForRedraw() { redrawAll_ = true; }

    std::mutex& PipelineLock() { return pipelineLock_; }
    bool UsesSimd() const { return usesSimd_; }
    const std::vector<PipelineLayer>& Layers() const { return layers_; }
    const std::vector<ReductionJob>& ReductionJobs() const { return jobs_; }
    CompositionState& State() { return state_; }

private:
    struct LayerPlacement;

    int32_t CheckLayer(IImageBuffer& source, const LayerSpec& spec, int32_t z) const;
    PipelineLayer MakeLayer(IImageBuffer& source, const LayerSpec& spec, int32_t z, bool blend,
        bool colorMap, int32_t tag) const;
    void ReduceLayer(
        uint32_t index, double scale, const ImageGeometry& output, AffineTransform& toOutput);
    bool AddReductionJob(
        const PipelineLayer& original, uint32_t power, uint32_t sourceLock, uint32_t workBuffer);
    void StorePlan(uint32_t layer, const ImageGeometry& source, const ImageGeometry& output,
        const AffineTransform& t, bool colorMap);
    static uint8_t RegionCode(LayerPlacement& placement, uint8_t code, uint32_t x, uint32_t y);
    void PrepareLayer(uint32_t index, const ImageGeometry& output, LayerPlacement& placement);
    void WalkPixels(std::vector<LayerPlacement>& placements, const std::vector<uint32_t>& zList,
        const ImageGeometry& output);
    // Fills locks_ with the frames of the used layers' sources.
    void LockSources();
    void Composite(
        const std::vector<const uint32_t*>& locks, uint32_t* output, bool changed, bool avx2);
    // Runs the job pending for the layer, if any.
    void RunPendingJob(uint32_t layer);

    std::vector<PipelineLayer> layers_;
    std::vector<std::unique_ptr<SimpleImageBuffer>> workBuffers_;
    IImageBuffer* background_ = nullptr;
    CompositionState state_;
    std::vector<ReductionJob> jobs_;
    // Render's lock table and work-buffer pixels, kept between frames so that drawing one
    // allocates nothing.
    std::vector<const uint32_t*> locks_;
    std::vector<uint32_t*> workPixels_;
    // Per reduction job, the source frame its work buffer was last reduced from.
    struct ReducedFrame {
        const uint32_t* pixels = nullptr;
        uint64_t version = 0;
    };
    std::vector<ReducedFrame> reducedFrames_;
    // Per reduction job, the layer that draws its work buffer; per layer, the job to run before
    // the layer is first drawn in this render, or -1.
    std::vector<uint32_t> jobLayers_;
    std::vector<int32_t> pendingJobs_;
    // The next pending job, run while the layers before it are drawn.
    ReductionAhead reductionAhead_;
    std::mutex jobLock_;
    uint32_t kernelVariants_[2] = {1, 0};
    std::mutex pipelineLock_;
    bool redrawAll_ = true;
    bool usesSimd_ = false;
    bool compiled_ = false;
    ImageGeometry output_;
};

}  // namespace Quor
