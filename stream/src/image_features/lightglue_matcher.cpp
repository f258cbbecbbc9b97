#include "image_features/lightglue_matcher.h"

#include "models/lightglue.h"
#include "stream_log.h"

namespace stitchsdk {

LightglueMatcher::~LightglueMatcher() {
    LOGI("LightglueMatcher released");
}

cvml::Lightglue* LightglueMatcher::getLightglue() {
    return cvml::Lightglue::getInstance();
}

}  // namespace stitchsdk
