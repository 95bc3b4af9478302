#include "quor/Pipeline.h"

#include <cstring>

namespace Quor {

void Pipeline::LockSources()
{
    locks_.assign(layers_.size(), nullptr);
    for (size_t i = 0; i < layers_.size(); ++i) {
        PipelineLayer& layer = layers_[i];
        if (!layer.used) {
            continue;
        }
        const uint8_t* pixels = layer.source->Lock(layer.Geometry(), layer.lockTag);
        if (pixels != nullptr) {
            layer.lastLockTime = std::chrono::steady_clock::now();
            locks_[i] = reinterpret_cast<const uint32_t*>(pixels);
        }
    }
}

void Pipeline::Composite(
    const std::vector<const uint32_t*>& locks, uint32_t* output, bool changed, bool avx2)
{
    std::lock_guard<std::mutex> drawing(state_.drawingLock);
    bool anyCoverage = false;
    for (const auto& destination : state_.coverage) {
        anyCoverage = anyCoverage || !destination.second.empty();
    }
    const SpanSet::BeforeLayer reduceFirst = [this](uint32_t layer) { RunPendingJob(layer); };
    if (changed || anyCoverage) {
        state_.fullRedraw.Draw(locks, output, avx2, reduceFirst, &reductionAhead_);
    }
    state_.everyFrame.Draw(locks, output, avx2, reduceFirst, &reductionAhead_);
    const auto rows = state_.coverage.find(0);
    if (rows == state_.coverage.end()) {
        return;
    }
    const uint64_t pitch = output_.bytesPerRow / 4;
    for (const auto& [y, columns] : rows->second) {
        // Positions outside the output frame are ignored instead of written past it.
        if (y >= output_.height) {
            continue;
        }
        uint32_t* row = output + y * pitch;
        for (uint16_t x : columns) {
            if (x < output_.width) {
                row[x] = ((row[x] >> 2) & 0x3F3F3Fu) + 0x60474747u;
            }
        }
    }
}

void Pipeline::RunPendingJob(uint32_t layer)
{
    if (layer >= pendingJobs_.size() || pendingJobs_[layer] < 0) {
        return;
    }
    // The job under way is this layer's, begun while the layers before it were drawn, unless
    // a layer drawn out of order comes first: then it is finished for its own layer.
    const int64_t finished = reductionAhead_.Finish();
    if (finished >= 0) {
        pendingJobs_[static_cast<size_t>(finished)] = -1;
    }
    if (pendingJobs_[layer] >= 0) {
        const ReductionJob& job = jobs_[static_cast<size_t>(pendingJobs_[layer])];
        pendingJobs_[layer] = -1;
        ReductionJob::Run(job, locks_[job.sourceLock], workPixels_[job.destination - 1],
            usesSimd_ ? job.spanAvx2 : job.span);
    }
    // The reductions read their sources from memory and the drawing mostly computes: the next
    // job runs a block row at a time between the rows this layer and those up to it draw.
    for (size_t next = layer + 1; next < pendingJobs_.size(); ++next) {
        if (pendingJobs_[next] >= 0) {
            const ReductionJob& n = jobs_[static_cast<size_t>(pendingJobs_[next])];
            reductionAhead_.Start(n, locks_[n.sourceLock], workPixels_[n.destination - 1],
                usesSimd_ ? n.spanAvx2 : n.span, static_cast<uint32_t>(next));
            break;
        }
    }
}

int32_t Pipeline::Render(IImageBuffer& output, int32_t variant)
{
    std::lock_guard<std::mutex> guard(pipelineLock_);
    const bool avx2 = kernelVariants_[variant == 1 ? 1 : 0] == 2;
    const ImageGeometry g = *output.GetGeometry();
    // Spans and coverage were laid out for the compiled frame; any other frame is not drawn into.
    if (compiled_ && !(g == output_)) {
        return -2;
    }
    if (redrawAll_) {
        output.MarkAllChanged();
        redrawAll_ = false;
    }
    uint8_t* px = output.WriteLock(g);
    const uint8_t* bg
        = (background_ != nullptr && px != nullptr) ? background_->ReadLock(g) : nullptr;
    if (px == nullptr) {
        return -2;
    }
    const bool changed = output.IsChanged(px);
    const size_t frameBytes = static_cast<size_t>(g.ByteSize());
    if (layers_.empty()) {
        if (changed) {
            std::memset(px, 0, frameBytes);
            output.ClearChanged(px);
        }
        if (bg != nullptr) {
            background_->Release(bg);
        }
        output.Release(px);
        return 0;
    }

    LockSources();
    workPixels_.resize(workBuffers_.size());
    for (size_t i = 0; i < workBuffers_.size(); ++i) {
        workPixels_[i] = reinterpret_cast<uint32_t*>(workBuffers_[i]->SetWriter());
    }
    // Each job runs just before its layer is drawn, while the reduced copy it writes is still
    // in the processor's caches for the drawing to read; those of layers not drawn run last.
    pendingJobs_.assign(layers_.size(), -1);
    {
        std::lock_guard<std::mutex> jobs(jobLock_);
        reducedFrames_.resize(jobs_.size());
        for (size_t j = 0; j < jobs_.size(); ++j) {
            const ReductionJob& job = jobs_[j];
            const uint32_t* source
                = job.sourceLock < locks_.size() ? locks_[job.sourceLock] : nullptr;
            uint32_t* destination = job.destination >= 1 && job.destination <= workPixels_.size()
                ? workPixels_[job.destination - 1]
                : nullptr;
            if (!(job.everyFrame || changed) || source == nullptr || destination == nullptr) {
                continue;
            }
            // The work buffer still holds the reduction of a frame that has not changed since.
            const uint64_t version = layers_[job.sourceLock].source->FrameVersion(
                reinterpret_cast<const uint8_t*>(source));
            const ReducedFrame& last = reducedFrames_[j];
            if (version != 0 && last.pixels == source && last.version == version) {
                continue;
            }
            reducedFrames_[j] = ReducedFrame{source, version};
            pendingJobs_[jobLayers_[j]] = static_cast<int32_t>(j);
        }
    }
    // The background, when there is one, overwrites the whole frame; clearing it first would be
    // undone by the copy.
    if (changed && bg == nullptr) {
        std::memset(px, 0, frameBytes);
    }
    if (bg != nullptr) {
        std::memcpy(px, bg, frameBytes);
        background_->Release(bg);
    }
    {
        std::lock_guard<std::mutex> layout(state_.layoutLock);
        Composite(locks_, reinterpret_cast<uint32_t*>(px), changed, avx2);
    }
    for (uint32_t layer = 0; layer < pendingJobs_.size(); ++layer) {
        RunPendingJob(layer);
    }
    // Nothing may be left under way once the sources are unlocked.
    reductionAhead_.Finish();
    for (size_t i = 0; i < workBuffers_.size(); ++i) {
        workBuffers_[i]->Release(reinterpret_cast<const uint8_t*>(workPixels_[i]));
    }
    for (size_t i = 0; i < locks_.size(); ++i) {
        if (locks_[i] != nullptr) {
            layers_[i].source->Unlock(
                reinterpret_cast<const uint8_t*>(locks_[i]), layers_[i].lockTag);
        }
    }
    output.ClearChanged(px);
    output.Release(px);
    return 0;
}

}  // namespace Quor
