#include "libmp-sim/Packet.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace libmpsim {

void MaskFrame::WriteTo(float* destination) const
{
    if (valuesWidth == width && valuesHeight == height) {
        std::copy(values.begin(), values.end(), destination);
        return;
    }
    const cv::Mat source(valuesHeight, valuesWidth, CV_32F, const_cast<float*>(values.data()));
    cv::Mat scaled(height, width, CV_32F, destination);
    cv::resize(source, scaled, scaled.size(), 0, 0, cv::INTER_LINEAR);
}

}  // namespace libmpsim
