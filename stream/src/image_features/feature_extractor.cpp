#include "image_features/feature_extractor.h"

namespace stitchsdk {

cvml::XFeature* FeatureExtractor::getXFeature() {
    return nullptr;
}

void FeatureExtractor::setImgSize(int width, int height, bool gray) {
    img_width = width;
    img_height = height;
    to_gray = gray;
}

}  // namespace stitchsdk
