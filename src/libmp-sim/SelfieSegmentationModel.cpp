#include "libmp-sim/SelfieSegmentationModel.h"

#include "libmp-sim/ImageHalving.h"

#include <algorithm>
#include <dlfcn.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

namespace libmpsim {
namespace {

constexpr int kModelSize = 256;
constexpr int kModelPixels = kModelSize * kModelSize;
constexpr const char* kModelTail
    = "/mediapipe/modules/selfie_segmentation/selfie_segmentation.onnx";

}  // namespace

SelfieSegmentationModel::SelfieSegmentationModel(const std::string& path)
    : input_({1, 3, kModelSize, kModelSize}, CV_32F)
    , simd_(BestSimdForm())
{
    try {
        net_ = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception& error) {
        throw std::runtime_error(
            "unable to load the segmentation model " + path + ": " + error.msg);
    }
    if (net_.empty())
        throw std::runtime_error("unable to load the segmentation model " + path);
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // One camera's segmentation is meant to take one core. OpenCV's pool would spread every
    // frame over all cores, and its waiting workers cost several times the CPU time of one
    // (about five times on 15 cores); the model's results do not depend on the thread count.
    // Setting it rebuilds OpenCV's pool under any thread in it, so only the first model sets it.
    if (cv::getNumThreads() != 1)
        cv::setNumThreads(1);
}

std::shared_ptr<const MaskFrame> SelfieSegmentationModel::Segment(const ImageFrame& image)
{
    // Halving averages 2 x 2 pixels: a cheap filter against aliasing on the way down from camera
    // sizes, where an area resize would cost more than the model. The graph may have made some
    // of the halvings already, as it copied the frame in.
    const uint8_t* pixels = image.rgba.data();
    int width = image.PixelsWidth();
    int height = image.PixelsHeight();
    for (size_t n = 0;; ++n) {
        const int halvings
            = std::min(kMostHalvingsAtOnce, HalvingsDownTo(width, height, kModelSize));
        if (halvings == 0)
            break;
        if (n == halvings_.size())
            halvings_.emplace_back();
        halvings_[n].resize(size_t(width >> halvings) * size_t(height >> halvings) * 4);
        HalveImage(pixels, width, height, halvings, halvings_[n].data(), simd_);
        pixels = halvings_[n].data();
        width >>= halvings;
        height >>= halvings;
    }
    const cv::Mat level(height, width, CV_8UC4, const_cast<uint8_t*>(pixels));
    cv::resize(level, modelImage_, cv::Size(kModelSize, kModelSize), 0, 0, cv::INTER_LINEAR);
    // The model's input, planar red, green and blue in [0, 1], in one pass over the pixels.
    const uint8_t* pixel = modelImage_.ptr<uint8_t>();
    float* red = input_.ptr<float>();
    float* green = red + kModelPixels;
    float* blue = green + kModelPixels;
    for (int i = 0; i < kModelPixels; ++i, pixel += 4) {
        red[i] = float(pixel[0]) * (1.0f / 255.0f);
        green[i] = float(pixel[1]) * (1.0f / 255.0f);
        blue[i] = float(pixel[2]) * (1.0f / 255.0f);
    }
    net_.setInput(input_);
    const cv::Mat output = net_.forward();

    const std::shared_ptr<MaskFrame> mask = masks_.Take();
    mask->width = image.width;
    mask->height = image.height;
    mask->valuesWidth = kModelSize;
    mask->valuesHeight = kModelSize;
    TakeModelOutput(output, mask->values);
    return mask;
}

void SelfieSegmentationModel::TakeModelOutput(const cv::Mat& output, std::vector<float>& values)
{
    // A model file other than the one built in may answer with another shape or type.
    if (output.type() != CV_32F || output.total() != size_t(kModelPixels) || !output.isContinuous())
        throw std::runtime_error("segmentation model output of " + std::to_string(output.total())
            + " values of type " + std::to_string(output.type()) + ", "
            + std::to_string(kModelPixels) + " floats expected");
    const float* first = output.ptr<float>();
    values.assign(first, first + kModelPixels);
}

int SelfieSegmentationModel::SmallestImageSide() const
{
    return kModelSize;
}

std::string SelfieSegmentationModel::InstalledPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SelfieSegmentationModel::InstalledPath), &info) == 0
        || info.dli_fname == nullptr)
        throw std::runtime_error("unable to locate the library's folder");
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    return folder + kModelTail;
}

}  // namespace libmpsim
