#pragma once

#include "quor/IFrameSource.h"
#include "quor/IImageBuffer.h"
#include "quor/SourcePlacement.h"
#include "service/sources/FrameModifierSpec.h"
#include "service/sources/SceneSourceStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>

// How a scene shows one of its sources: the image-buffer face the compositor draws as one layer,
// in front of the source, with the source's placement and its record. Reading through it keeps
// the scene's source status and the source's read interval up to date. The scene owns it; the
// source outlives it. No virtual destructor: it is destroyed as itself.
class FrameSourceModifier : public Quor::IImageBuffer {
public:
    // Effect layers a scene reads a source through: its own frame, the blurred background, the
    // background removed.
    static constexpr int32_t kEffectOff = 0;
    static constexpr int32_t kEffectBlur = 1;
    static constexpr int32_t kEffectRemoval = 2;

    // `status` is the owning scene's source status; any of the three may be null.
    FrameSourceModifier(
        SceneSourceStatus* status, IFrameSource* source, std::unique_ptr<FrameModifierSpec> spec);
    ~FrameSourceModifier();
    FrameSourceModifier(const FrameSourceModifier&) = delete;
    FrameSourceModifier& operator=(const FrameSourceModifier&) = delete;

    const uint8_t* Lock(const ImageGeometry& geometry, int32_t layer) override;
    const uint8_t* ReadLock(const ImageGeometry& geometry) override;
    // Nothing is written through a modifier: always null.
    uint8_t* WriteLock(const ImageGeometry& geometry) override;
    int32_t Unlock(const uint8_t* pixels, int32_t layer) override;
    int32_t Release(const uint8_t* pixels) override;
    const ImageGeometry* GetGeometry() override;
    bool HasAlphaMask() override;
    void MarkAllChanged() override;
    bool IsChanged(const uint8_t* pixels) override;
    void ClearChanged(const uint8_t* pixels) override;
    // True, with the source's geometry, while it differs from the one the placement was made for.
    bool GetPendingGeometry(ImageGeometry& out) override;
    void GetAlphaMask(uint8_t* out, uint64_t length, uint8_t mode, bool useAvx2) override;
    // The source's: Lock gives the source's pixels.
    uint64_t FrameVersion(const uint8_t* pixels) override;

    // Writes the placement into the record (crop, corners, rotation and flip) and returns it;
    // null, with nothing written, when there is none.
    FrameModifierSpec* UpdateLayer();
    // Restores the placement from the record, for the source's current geometry.
    void LayerToPlacement();

    IFrameSource* GetSource() const { return source_; }
    FrameModifierSpec* GetSpec() const { return spec_.get(); }
    const Quor::SourcePlacement& GetPlacement() const { return placement_; }
    void SetPlacement(const Quor::SourcePlacement& placement) { placement_ = placement; }

    int32_t GetEffect() const { return effect_.load(); }
    // Values outside 0 to 2 (a damaged scene file) are clamped into it.
    void SetEffect(int32_t effect);
    bool IsShown() const { return shown_.load(); }
    void SetShown(bool shown) { shown_.store(shown); }

private:
    SceneSourceStatus* const status_;
    IFrameSource* const source_;
    std::unique_ptr<FrameModifierSpec> spec_;
    Quor::SourcePlacement placement_;
    std::atomic<int32_t> effect_{kEffectOff};
    std::atomic<bool> shown_{true};
    std::atomic<bool> changed_{false};
};
