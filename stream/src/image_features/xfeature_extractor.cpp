#include "image_features/xfeature_extractor.h"

#include "models/xfeature.h"
#include "stream_log.h"

namespace stitchsdk {

XFeatureExtractor::~XFeatureExtractor() {
    LOGI("XFeatureExtractor released");
}

cvml::XFeature* XFeatureExtractor::getXFeature() {
    return cvml::XFeature::getInstance();
}

}  // namespace stitchsdk
