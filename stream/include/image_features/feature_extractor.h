// The feature extractors the stitch thread runs on keyframes: the base with its name and the size of the
// image it extracts from, and the extractors the configuration selects (SIFT, XFeature).
#pragma once

#include <string>

namespace cvml {
class XFeature;
}

namespace stitchsdk {

class FeatureExtractor {
public:
    virtual ~FeatureExtractor() = default;

    // The learned keypoint model the extractor runs: none for the base.
    virtual cvml::XFeature* getXFeature();

    // Keyframes are resized to width x height (and turned grey when `gray`) before extraction.
    void setImgSize(int width, int height, bool gray);

    int img_width = 240;
    int img_height = 360;
    bool to_gray = false;
    std::string name = "Base";
};

}  // namespace stitchsdk
