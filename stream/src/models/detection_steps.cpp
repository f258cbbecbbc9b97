/*
 * Prepares images for the unit detector and turns its raw output into objects in image pixels.
 * letter_box fits the image to the network input and reports the scale and padding it used. After
 * inference, detectionRows splits the tensor into one row per candidate, postprocess filters these
 * and calls fastNMS to remove overlaps, and mapToImage reverses the scaling. The ratio and pad
 * given to mapToImage must be those letter_box produced for the same image.
 */
#include "models/detection_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

namespace cvml {
namespace {

constexpr float kMaxBoxValue = 1e6f;  // far beyond any input size; keeps every integer below in range

// Reads the first four values unconditionally, so the caller must check the row length first.
// Scores need only be finite; the size limit applies to the box values, which are later cast to
// int.
bool usableCandidate(const std::vector<float>& row) {
    for (float value : row) {
        if (!std::isfinite(value)) return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(row[i]) > kMaxBoxValue) return false;
    }
    return true;
}

// The areas are passed in so that fastNMS computes each one once. Two 10 x 10 boxes shifted by 5
// along one axis share 50 of 150 pixels, giving about 0.33. Boxes that are apart or only touch get
// 0, and 64-bit products hold areas that would overflow an int.
float intersectionOverUnion(const cv::Rect& a, int64_t areaA, const cv::Rect& b, int64_t areaB) {
    const int64_t w = std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const int64_t h = std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const int64_t intersection = w * h;
    const int64_t united = areaA + areaB - intersection;
    return united > 0 ? static_cast<float>(intersection) / static_cast<float>(united) : 0.f;
}

}  // namespace

void letter_box(std::vector<float>& ratio, std::vector<float>& pad, cv::Mat& image, const cv::Size& new_shape,
                int color, bool scale_fill, bool scale_up) {
    if (image.empty()) throw std::invalid_argument("letter_box of an empty image");
    // The tighter side decides the scale. A 1280 x 720 image in a 640 x 640 shape gets min(0.5,
    // 0.89) = 0.5, so it becomes 640 x 360 with 280 rows of padding.
    const float fit =
        std::min(static_cast<float>(new_shape.width) / image.cols, static_cast<float>(new_shape.height) / image.rows);
    float r = scale_up ? fit : std::min(fit, 1.f);
    cv::Size unpadded(static_cast<int>(std::lround(image.cols * r)), static_cast<int>(std::lround(image.rows * r)));
    float padWidth = static_cast<float>(new_shape.width - unpadded.width);
    float padHeight = static_cast<float>(new_shape.height - unpadded.height);
    if (scale_fill) {
        padWidth = padHeight = 0.f;
        unpadded = new_shape;
        r = fit;
    }
    // This shares the caller's pixels without copying them. That is harmless because both resize
    // and copyMakeBorder write to a different buffer.
    cv::Mat resized = image;
    if (image.size() != unpadded) cv::resize(image, resized, unpadded, 0, 0, cv::INTER_LINEAR);
    // The 0.1 offsets settle how an odd padding is split: 281 rows give lround(140.4) = 140 above
    // and lround(140.6) = 141 below, which still add up to 281. An even 280 gives 140 on both
    // sides.
    const int top = static_cast<int>(std::lround(padHeight / 2 - 0.1f));
    const int bottom = static_cast<int>(std::lround(padHeight / 2 + 0.1f));
    const int left = static_cast<int>(std::lround(padWidth / 2 - 0.1f));
    const int right = static_cast<int>(std::lround(padWidth / 2 + 0.1f));
    cv::Mat boxed;
    cv::copyMakeBorder(resized, boxed, top, bottom, left, right, cv::BORDER_CONSTANT,
                       cv::Scalar(color, color, color, 0));
    image = boxed;
    ratio.assign({r, r});
    pad.assign({padWidth, padHeight});
}

void postprocess(std::vector<std::vector<float>>& predictions, float iou_threshold, float conf_threshold) {
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    std::vector<int> classes;
    for (const std::vector<float>& row : predictions) {
        // Four box values and at least one class score are needed; the length test also has to
        // come first because usableCandidate indexes the row.
        if (row.size() < 5 || !usableCandidate(row)) continue;
        float best = 0.f;
        int label = 0;
        for (size_t a = 4; a < row.size(); ++a) {
            // The strict comparison lets the first of several equal scores win. A row without a
            // positive score keeps best at 0 and label 0.
            if (row[a] > best) {
                best = row[a];
                label = static_cast<int>(a - 4);
            }
        }
        if (!(best > conf_threshold)) continue;
        // Converts centre and size to a top-left corner in whole pixels. Centre (100, 50) with
        // size 41 x 20 gives the corner (80, 40), and the row written below then ends at (121,
        // 60).
        const int w = static_cast<int>(row[2]);
        const int h = static_cast<int>(row[3]);
        boxes.emplace_back(static_cast<int>(row[0]) - w / 2, static_cast<int>(row[1]) - h / 2, w, h);
        scores.push_back(best);
        classes.push_back(label);
    }
    // The candidates have been copied into the three parallel lists, so the vector can now be
    // reused for the result. It stays empty when nothing passed the threshold.
    predictions.clear();
    if (boxes.empty()) return;
    std::vector<int> kept;
    // Classes are not passed on, so a box can suppress an overlapping box of another class. The
    // final 0 means no limit on the number of boxes.
    fastNMS(boxes, scores, conf_threshold, iou_threshold, kept, 0);
    for (int i : kept) {
        const cv::Rect& box = boxes[i];
        predictions.push_back({static_cast<float>(box.x), static_cast<float>(box.y),
                               static_cast<float>(box.x + box.width), static_cast<float>(box.y + box.height), scores[i],
                               static_cast<float>(classes[i])});
    }
}

// Needs one score per box, and scores that are not NaN, since NaN would break the ordering the
// sort relies on. The output list is not cleared first.
void fastNMS(const std::vector<cv::Rect>& boxes, const std::vector<float>& scores, float /*score_threshold*/,
             float nms_threshold, std::vector<int>& indices, int top_k) {
    std::vector<int64_t> areas(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) areas[i] = static_cast<int64_t>(boxes[i].width) * boxes[i].height;
    std::vector<int> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal scores keep their list order, so the result does not depend on the sort's implementation.
    const auto better = [&](int a, int b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); };
    // The cut is made before suppression, so boxes ranked below top_k do not move up to replace
    // suppressed ones.
    if (top_k > 0 && static_cast<size_t>(top_k) < order.size()) {
        std::partial_sort(order.begin(), order.begin() + top_k, order.end(), better);
        order.resize(top_k);
    } else {
        std::sort(order.begin(), order.end(), better);
    }
    std::vector<int> next;
    // The front box is the best one left and is always kept. Survivors are copied in order, so the
    // list stays sorted without another sort, and it shrinks by at least one box per pass.
    while (!order.empty()) {
        const int i = order.front();
        indices.push_back(i);
        next.clear();
        for (size_t k = 1; k < order.size(); ++k) {
            const int j = order[k];
            if (intersectionOverUnion(boxes[i], areas[i], boxes[j], areas[j]) <= nms_threshold) next.push_back(j);
        }
        order.swap(next);
    }
}

// With ratio 0.5 and pad (0, 280), half the padding is 140, so a top edge at 240 maps to (240 -
// 140) * 2 = 200. The ratios must not be zero, because they are inverted here.
void mapToImage(const std::vector<std::vector<float>>& detections, const std::vector<float>& ratio,
                const std::vector<float>& pad, const cv::Size& imageSize, std::vector<Object>& objects) {
    const float rx = 1.f / ratio[0];
    const float ry = 1.f / ratio[1];
    const float px = pad[0] * 0.5f;
    const float py = pad[1] * 0.5f;
    const float width = static_cast<float>(imageSize.width);
    const float height = static_cast<float>(imageSize.height);
    for (const std::vector<float>& row : detections) {
        const float x = std::max(0.f, (row[0] - px) * rx);
        const float y = std::max(0.f, (row[1] - py) * ry);
        const float w = std::min((row[2] - row[0]) * rx, width - x);
        const float h = std::min((row[3] - row[1]) * ry, height - y);
        // A box that starts at or beyond the right or bottom edge has no size left after clipping
        // and is dropped here.
        if (w <= 0.f || h <= 0.f) continue;
        objects.push_back({cv::Rect_<float>(x, y, w, h), 0, row[4]});
    }
}

std::vector<std::vector<float>> detectionRows(const cv::Mat& output0) {
    // The flat indexing below relies on all of these conditions: a single batch, float values and
    // one unbroken block of memory.
    if (output0.dims != 3 || output0.size[0] != 1 || output0.size[1] < 5 || output0.type() != CV_32F ||
        !output0.isContinuous()) {
        std::string shape;
        for (int d = 0; d < output0.dims; ++d) shape += (d ? " x " : "") + std::to_string(output0.size[d]);
        throw std::runtime_error("UnitDetector output0 is " + shape + ", expected 1 x A x N floats with A >= 5");
    }
    const int attributes = output0.size[1];
    const int candidates = output0.size[2];
    const float* values = output0.ptr<float>();
    std::vector<std::vector<float>> rows(candidates, std::vector<float>(attributes));
    for (int a = 0; a < attributes; ++a) {
        // Transposes the tensor so that each candidate's values lie together. With 100 candidates,
        // value 4 of candidate 7 comes from index 407. The index is computed as size_t so that a
        // large tensor does not overflow int.
        for (int n = 0; n < candidates; ++n) rows[n][a] = values[static_cast<size_t>(a) * candidates + n];
    }
    return rows;
}

}  // namespace cvml
