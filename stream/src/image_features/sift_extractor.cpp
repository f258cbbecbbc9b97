#include "image_features/sift_extractor.h"

namespace stitchsdk {

SIFTExtractor::SIFTExtractor() : sift(cv::SIFT::create(0, 3, 0.04, 10, 1.6)) {}

}  // namespace stitchsdk
