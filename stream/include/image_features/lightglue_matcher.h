// Matching by the learned matcher (LightGlue): pairs scored above `match_threshold` are kept.
#pragma once

namespace cvml {
class Lightglue;
}

namespace stitchsdk {

class LightglueMatcher {
public:
    LightglueMatcher() = default;
    ~LightglueMatcher();
    LightglueMatcher(const LightglueMatcher&) = delete;
    LightglueMatcher& operator=(const LightglueMatcher&) = delete;

    void setMatchThreshold(float threshold) { match_threshold = threshold; }
    // The published Lightglue instance; throws "Lightglue instance is not initialized" when none is loaded.
    static cvml::Lightglue* getLightglue();

    float match_threshold = 0.6f;
    int descriptor_length = 64;
};

}  // namespace stitchsdk
