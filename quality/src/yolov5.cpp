/*
 * Decodes the three output grids of an anchor-based detector into boxes given as fractions of the
 * photo. loadConfigDocument fills the thresholds and the anchors by stride; loadModel checks the
 * outputs against those anchors, so the configuration has to be loaded first. preprocess fits the
 * photo into the input and keeps the scaled size and padding, which convertAndVerifyBox uses to
 * map boxes back, so postprocess must follow the preprocess of the same photo. postprocess
 * collects candidates, sorts them, suppresses overlaps and appends a count, then five floats for
 * each box.
 */
#include "shotgrade/yolov5.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "pano/invariant.h"
#include "runtime/image_preprocessor.h"
#include "runtime/onnx_model.h"

namespace {

// Anchors are width and height in input pixels. Their three groups belong to strides 8, 16 and 32,
// in this order.
const char* const kBuiltInConfig = R"({
    "conf_thresh": 0.5,
    "iou_thresh": 0.5,
    "iof_thresh": 0.5,
    "anchors": [
        [[10, 13], [16, 30], [33, 23]],
        [[30, 61], [62, 45], [59, 119]],
        [[116, 90], [156, 198], [373, 326]]
    ]
})";

const std::string kConfigPrefix = "YOLOv5::loadConfig(): ";
const std::string kYoloPrefix = "YOLOv5::loadModel(): ";
constexpr int kAnchorsPerStride = 3;

// The buffer holds any float: a sign, at most 39 digits, the point and six decimals make 47
// characters.
std::string withValue(const std::string& message, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return kConfigPrefix + message + text;
}

// A threshold strictly between 0 and 1 (NaN is not).
bool inUnitInterval(float value) {
    return value > 0 && value < 1;
}

}  // namespace

// Two forms of the same function, chosen so that exp never gets a positive argument. The second
// form alone would give inf / inf, a NaN, for x = 100.
float YOLOv5::sigmoid(float x) {
    if (x > 0) return 1 / (1 + std::exp(-x));
    const float e = std::exp(x);
    return e / (1 + e);
}

// The argument is ignored: the built-in document is the configuration whatever the caller passes.
std::string YOLOv5::loadConfig(const std::string&) {
    return loadConfigDocument(kBuiltInConfig);
}

std::string YOLOv5::loadConfigDocument(const std::string& document) {
    try {
        // Malformed text, a missing key and a value of the wrong type all throw a json::exception,
        // which the handler below turns into a returned message.
        const nlohmann::json config = nlohmann::json::parse(document);
        mIouThresh = config.at("iou_thresh").get<float>();
        if (!inUnitInterval(mIouThresh)) return withValue("invalid IoU thresh ", mIouThresh);
        mIofThresh = config.at("iof_thresh").get<float>();
        if (!inUnitInterval(mIofThresh)) return withValue("invalid IoF thresh ", mIofThresh);
        mConfThresh = config.at("conf_thresh").get<float>();
        if (!inUnitInterval(mConfThresh)) return withValue("invalid conf thresh ", mConfThresh);

        const auto strides = config.at("anchors").get<std::vector<std::vector<std::vector<float>>>>();
        if (strides.size() != 3) return kConfigPrefix + "invalid stride number " + std::to_string(strides.size());
        for (size_t i = 0; i < strides.size(); ++i) {
            // The position in the document decides the key: 8 << i is 8, 16, 32. Clearing first
            // lets a second load replace the anchors; appended to the old ones they would be six
            // and fail the size check in loadModel.
            auto& anchors = mAnchors[8 << i];
            anchors.clear();
            if (strides[i].size() != kAnchorsPerStride) {
                return kConfigPrefix + "invalid anchor number per stride " + std::to_string(strides[i].size());
            }
            for (const std::vector<float>& anchor : strides[i]) {
                if (anchor.size() != 2) return kConfigPrefix + "invalid anchor size " + std::to_string(anchor.size());
                anchors.push_back({anchor[0], anchor[1]});
            }
        }
        return {};
    } catch (const nlohmann::json::exception& e) {
        return kConfigPrefix + e.what();
    }
}

std::string YOLOv5::loadModel(const std::string& path) {
    int height = 0;
    int width = 0;
    const std::string error = openSession(path, kYoloPrefix, height, width);
    if (!error.empty()) return error;
    const std::vector<shotgrade::TensorInfo>& outputs = mInterpreter->outputs();
    if (outputs.size() != 3) return kYoloPrefix + "invalid output number";
    for (const shotgrade::TensorInfo& output : outputs) {
        if (output.elementType != shotgrade::kOnnxFloat) return kYoloPrefix + "invalid output dimension type";
        const std::vector<int64_t>& d = output.dims;
        // The dimensions are batch, anchors, grid rows, grid columns and channels. More than five
        // channels are needed: four for the box, one for objectness and at least one class. The
        // tests for positive grid sides come before the divisions, which a 0 would break. Both
        // axes must give the same stride, as the decoder uses one for x and y.
        if (d.size() != 5 || d[0] != 1 || d[1] != kAnchorsPerStride || d[2] <= 0 || d[3] <= 0 || d[4] <= 5 ||
            height / d[2] != width / d[3]) {
            return kYoloPrefix + "invalid output dimension";
        }
        // A stride without anchors could not be decoded.
        const auto anchors = mAnchors.find(static_cast<int>(height / d[2]));
        if (anchors == mAnchors.end() || anchors->second.size() != kAnchorsPerStride) {
            return kYoloPrefix + "invalid output dimension";
        }
    }
    mInputHeight = height;
    mInputWidth = width;
    return {};
}

std::string YOLOv5::preprocess(const uint8_t* rgba, int width, int height, size_t stride) {
    if (!shotgrade::ImagePreprocessor::accepts(rgba, width, height, stride))
        return "YOLOv5::preprocess(): invalid input";
    // The smaller ratio lets the whole photo fit with its aspect ratio kept. A 128 x 64 photo in a
    // 64 x 64 input gives s = 0.5, a scaled size of 64 x 32 and padding of 0 and 16. The matrix
    // below then maps input y = 16 to 2 * 16 - 32 = 0, the photo's top row.
    const float s = std::min(static_cast<float>(mInputWidth) / width, static_cast<float>(mInputHeight) / height);
    mScaledWidth = width * s;
    mScaledHeight = height * s;
    mPadX = (mInputWidth - width * s) * 0.5f;
    mPadY = (mInputHeight - height * s) * 0.5f;
    // Photo to input: scale by s, then shift by the padding; the preprocessor takes the inverse.
    mPreprocessor->setMatrix(
        {1.0 / s, 0, -mPadX / static_cast<double>(s), 0, 1.0 / s, -mPadY / static_cast<double>(s)});
    mPreprocessor->convert(rgba, width, height, stride, mInputs.begin()->second);
    return {};
}

// Takes a box in input pixels and rewrites it as fractions of the photo. Returns false, with the
// object unchanged, when nothing of the box lies on the photo, as for one wholly in the padding.
bool YOLOv5::convertAndVerifyBox(Object& object) const {
    // A NaN edge would clip to the photo's border: one broken cell would cover the whole photo.
    if (!std::isfinite(object.l()) || !std::isfinite(object.r()) || !std::isfinite(object.t()) ||
        !std::isfinite(object.b()))
        return false;
    // With padding 16 and scaled height 32, a box from y = 10 to 32 is cut to 0 to 16 and becomes
    // 0 to 0.5.
    const float l = std::max(0.0f, object.l() - mPadX);
    const float r = std::min(mScaledWidth, object.r() - mPadX);
    const float t = std::max(0.0f, object.t() - mPadY);
    const float b = std::min(mScaledHeight, object.b() - mPadY);
    if (!(l < r && t < b)) return false;
    object.fromLTRB(l / mScaledWidth, t / mScaledHeight, r / mScaledWidth, b / mScaledHeight);
    return true;
}

std::string YOLOv5::postprocessPerStride(const cv::Mat& output, std::vector<Object>& candidates) const {
    PANO_ASSERT(output.type() == CV_32F && output.isContinuous() && output.dims == 5);
    const int gh = output.size[2];
    const int gw = output.size[3];
    const int channels = output.size[4];
    // The same division as in loadModel, so the stride found here is one whose anchors were
    // checked there.
    const int stride = mInputHeight / gh;
    const auto found = mAnchors.find(stride);
    if (found == mAnchors.end() || found->second.size() != kAnchorsPerStride) {
        return "YOLOv5::postprocess(): no anchors for stride " + std::to_string(stride);
    }
    const std::vector<std::array<float, 2>>& anchors = found->second;
    const float* values = output.ptr<float>();
    for (int a = 0; a < kAnchorsPerStride; ++a) {
        for (int y = 0; y < gh; ++y) {
            for (int x = 0; x < gw; ++x) {
                // Values lie by anchor, row, column, channel. With an 8 x 8 grid and 7 channels,
                // anchor 1, row 2, column 3 starts at 7 * (3 + 8 * (2 + 8)) = 581. The casts make
                // the products size_t, so they do not overflow int.
                const float* v = values + static_cast<size_t>(channels) * (x + gw * (y + static_cast<size_t>(a) * gh));
                // Every class score is the objectness times a sigmoid, so at most the objectness:
                // below the threshold, no class of this cell can pass.
                const float objectness = sigmoid(v[4]);
                if (objectness <= mConfThresh) continue;
                float best = -1;
                int label = 0;
                for (int k = 5; k < channels; ++k) {
                    const float score = sigmoid(v[k]) * objectness;
                    // The strict comparison gives a tie to the lower label.
                    if (score > mConfThresh && score > best) {
                        best = score;
                        label = k - 5;
                    }
                }
                // best is still -1 if no class passed. This also drops a cell whose objectness is
                // NaN, which the comparison with the threshold above lets through.
                if (best <= 0) continue;
                Object object;
                // The offset runs from -0.5 to 1.5 cells, so a centre may lie half a cell outside
                // its own. A raw 0 in column 3 of stride 8 gives (1 - 0.5 + 3) * 8 = 28, the
                // middle of the cell.
                object.x = (2 * sigmoid(v[0]) - 0.5f + x) * stride;
                object.y = (2 * sigmoid(v[1]) - 0.5f + y) * stride;
                // Squared below, this scales the anchor by 0 to 4; a raw 0 gives exactly the
                // anchor's size.
                const float w = 2 * sigmoid(v[2]);
                const float h = 2 * sigmoid(v[3]);
                object.w = w * w * anchors[a][0];
                object.h = h * h * anchors[a][1];
                object.score = best;
                object.label = label;
                if (convertAndVerifyBox(object)) candidates.push_back(object);
            }
        }
    }
    return {};
}

// Greedy suppression: each candidate still alive is kept and strikes out the later ones that
// overlap it too much. It relies on mCandidates being sorted best first. Labels are not compared,
// so a box can suppress one of another class. A score of -1 marks a struck candidate, which the
// outer loop then skips.
void YOLOv5::suppressCandidates() {
    for (size_t i = 0; i < mCandidates.size(); ++i) {
        const Object& kept = mCandidates[i];
        if (!(kept.score > 0)) continue;
        mObjects.push_back(kept);
        const float left = kept.l();
        const float top = kept.t();
        const float right = kept.r();
        const float bottom = kept.b();
        for (size_t j = i + 1; j < mCandidates.size(); ++j) {
            Object& other = mCandidates[j];
            // Boxes apart overlap by 0, which no threshold (all positive) exceeds.
            if (!(other.score > 0) || other.l() >= right || other.r() <= left || other.t() >= bottom ||
                other.b() <= top) {
                continue;
            }
            if (kept.calcIoU(other) > mIouThresh || kept.calcIoF(other) > mIofThresh) other.score = -1;
        }
    }
}

// The photo's size is not needed, as the boxes are already fractions of it. Both lists are
// members, so they are emptied first; otherwise boxes of the previous photo would be reported
// again.
std::string YOLOv5::postprocess(int, int, std::vector<float>& result) {
    mCandidates.clear();
    mObjects.clear();
    for (const auto& [name, output] : mOutputs) {
        const std::string error = postprocessPerStride(output, mCandidates);
        if (!error.empty()) return error;
    }
    // Stable: among equal scores the earlier output, anchor and cell stays first.
    std::stable_sort(mCandidates.begin(), mCandidates.end(), Object::compare);
    // Suppression compares candidates pairwise: only the best kMaxCandidates take part.
    if (mCandidates.size() > kMaxCandidates) mCandidates.resize(kMaxCandidates);
    suppressCandidates();
    result.push_back(static_cast<float>(mObjects.size()));
    for (const Object& object : mObjects) {
        // The label is left out: a box is passed on as score, left, top, right, bottom.
        result.insert(result.end(), {object.score, object.l(), object.t(), object.r(), object.b()});
    }
    return {};
}

std::string YOLOv5::simulate(std::vector<float>& result) {
    // One detection with score 1 that covers the whole photo.
    result.insert(result.end(), {1, 1, 0, 0, 1, 1});
    return {};
}
