#pragma once

#include "libmp-sim/FramePool.h"
#include "libmp-sim/MaskProvider.h"
#include "libmp-sim/SimdForm.h"

#include <deque>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

namespace libmpsim {

// MediaPipe's selfie-segmentation model, converted to ONNX, run with OpenCV's DNN module: the
// whole image is scaled to the model's 256 x 256 RGB input in [0, 1], and the model's mask
// (already through a sigmoid) is scaled back to the image bilinearly when it is written out.
class SelfieSegmentationModel final : public MaskProvider {
public:
    // Throws std::runtime_error when the model cannot be loaded. Sets OpenCV to one thread.
    explicit SelfieSegmentationModel(const std::string& path);

    std::shared_ptr<const MaskFrame> Segment(const ImageFrame& image) override;
    // Images may come halved down to the model's size.
    int SmallestImageSide() const override;

    // Where the library's installation keeps the model: under the folder the library lies in.
    static std::string InstalledPath();
    // The model's output as mask values: 256 x 256 floats, else std::runtime_error.
    static void TakeModelOutput(const cv::Mat& output, std::vector<float>& values);

private:
    cv::dnn::Net net_;
    // The halved images on the way down to the model's size, the model-sized image and its input
    // blob (1 x 3 x 256 x 256), kept from frame to frame: fresh ones would cost a camera
    // megabytes of page faults a frame. A deque, so that growing it keeps the earlier halvings in
    // place.
    std::deque<std::vector<uint8_t>> halvings_;
    cv::Mat modelImage_;
    cv::Mat input_;
    SimdForm simd_ = SimdForm::Plain;
    FramePool<MaskFrame> masks_;
};

}  // namespace libmpsim
